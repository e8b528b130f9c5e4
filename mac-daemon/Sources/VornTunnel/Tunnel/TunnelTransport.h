#pragma once
// The peer-to-peer tunnel transport as the tunnel link and listener see it:
// endpoint identities (an Ed25519 public key), connections, bidirectional
// streams with back-pressure, application close codes and statistics. The
// QUIC implementation is in QuicEndpoint.h; tests replace these interfaces.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// An endpoint's identity: its Ed25519 public key.
struct EndpointId {
  std::array<uint8_t, 32> key{};

  // 64 lower-case hexadecimal digits: the full form, announced and compared.
  std::string text() const;
  // The first 10 digits, for log lines.
  std::string shortText() const;
  static std::optional<EndpointId> parse(std::string_view text);
  // The identity of a 32-byte secret key; nothing for a key of another size.
  static std::optional<EndpointId> ofSecret(std::span<const uint8_t> secretKey);
  friend bool operator==(const EndpointId&, const EndpointId&) = default;
};

// Cumulative counters of one connection since it opened.
struct TunnelConnectionStats {
  int64_t udpDatagramsSent = 0;
  int64_t udpBytesSent = 0;
  int64_t udpDatagramsReceived = 0;
  int64_t udpBytesReceived = 0;
  int64_t lostPackets = 0;
  int64_t lostBytes = 0;
  friend bool operator==(const TunnelConnectionStats&, const TunnelConnectionStats&) = default;
};

// One network path of a connection and its statistics.
struct TunnelPathInfo {
  std::string id;
  bool isSelected = false;
  std::string remoteAddress;
  bool isRelay = false;
  uint64_t rttMs = 0;
  uint64_t cwndBytes = 0;
  uint64_t congestionEvents = 0;
  uint64_t lostPackets = 0;
};

// How a connection ended.
struct TunnelCloseInfo {
  uint64_t code = 0;
  std::string reason;
  bool byApplication = false;  // an application close code, not a transport error
  bool byPeer = false;         // the peer closed; else we did, or the connection timed out
};

// Bytes for one write: an owned head followed by an optional shared body that
// is never copied (a picture many viewers receive).
struct TunnelBytes {
  std::vector<uint8_t> head;
  std::shared_ptr<const std::vector<uint8_t>> body;
  std::size_t size() const { return head.size() + (body ? body->size() : 0); }
};

class TunnelStream {
 public:
  // A chunk in stream order; an empty chunk when the peer finished its half,
  // nothing on an error (reset, closed connection).
  using ReadHandler = std::function<void(std::optional<std::vector<uint8_t>>)>;
  virtual ~TunnelStream() = default;
  // One read at a time. Unread bytes hold back the peer (flow control).
  virtual void read(std::size_t maxBytes, ReadHandler handler) = 0;
  // Queues the bytes in order; `done(true)` once they are all handed to the
  // connection, which paces them by flow and congestion control; `done(false)`
  // when they cannot be sent. Waiting for `done` before the next write is the
  // back-pressure.
  virtual void writeAll(TunnelBytes bytes, std::function<void(bool ok)> done) = 0;
  // Why the last write could not be sent, in the transport's words, once a
  // `done(false)` came; empty when the transport has none.
  virtual std::string writeError() const { return {}; }
  // Ends the sending half after what was written.
  virtual void finish() = 0;
};

class TunnelConnection {
 public:
  using StreamHandler = std::function<void(std::shared_ptr<TunnelStream>)>;
  virtual ~TunnelConnection() = default;
  // The peer's identity, taken from the key it proved in the handshake.
  virtual EndpointId remoteId() const = 0;
  // The next bidirectional stream the peer opens; nullptr when the connection ends first.
  virtual void acceptBiStream(StreamHandler handler) = 0;
  // Opens a bidirectional stream; nullptr when the connection cannot.
  virtual void openBiStream(StreamHandler handler) = 0;
  // Closes with an application code and reason; later calls do nothing.
  virtual void close(uint64_t code, std::string_view reason) = 0;
  virtual TunnelConnectionStats stats() const = 0;
  virtual std::vector<TunnelPathInfo> paths() const = 0;
  // The smoothed round-trip time in whole milliseconds, once measured.
  virtual std::optional<int64_t> rttMs() const = 0;
  // Called once when the connection ends (at once when it already has).
  virtual void onClosed(std::function<void(TunnelCloseInfo)> handler) = 0;
};

}  // namespace corvane
