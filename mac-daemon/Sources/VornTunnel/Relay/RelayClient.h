#pragma once
// One endpoint's connection to a relay server: HTTPS with the relay's
// certificate verified (the system's roots plus an optional CA file), a
// WebSocket upgrade at the relay URL's path, then the relay protocol of
// RelayFrame.h. The relay token is sent only inside that verified connection.
// Every handler runs on the executor given to `make`, which should be a strand.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "VornTunnel/Relay/RelayFrame.h"

namespace boost::asio {
class any_io_executor;
}

namespace corvane {

struct RelayClientOptions {
  std::string url;  // "https://host[:port][/path]"
  std::array<uint8_t, 32> secretKey{};
  std::optional<std::string> token;
  // A PEM file of certificate authorities trusted beside the system's.
  std::string caFile;
};

// How a relay connection ended.
struct RelayEnd {
  bool wasReady = false;  // the relay had accepted us
  bool refused = false;   // the relay refused our token (missing or wrong)
  std::string reason;
};

class RelayClient {
 public:
  struct Handlers {
    std::function<void()> ready;  // once the relay accepted our proof
    std::function<void(const relay::Key& from, std::span<const uint8_t> datagram)> datagram;
    std::function<void(const relay::Key& peer)> peerGone;
    std::function<void(RelayEnd)> closed;  // once, after which nothing else runs
  };

  // Datagrams beyond what the host may hold for the relay (queued, or taken
  // by the layers that join writes into one) are dropped; the relay's own
  // frames (the proof, the pings and their answers) never are. The
  // connection's socket keeps at most `unsentLowWater` unsent, so this is where
  // a slow or stuck relay holds the tunnel's packets; QUIC counts them sent,
  // so what waits here is unseen by the rate control. The bound is about
  // 100 ms of the rate the relay road was measured to take (RelaySendBound),
  // at most `sendQueueCap`: four whole batch messages, so that a relay road
  // that is fast but busy drops little (with a quarter megabyte, loopback's
  // relayed rate stayed under half the direct one).
  static constexpr std::size_t sendQueueCap = 384u << 10;

  static std::shared_ptr<RelayClient> make(const boost::asio::any_io_executor& strand, RelayClientOptions options);
  virtual ~RelayClient() = default;
  virtual void start(Handlers handlers) = 0;
  // Queues one datagram; dropped when not ready, too large or over the bound.
  virtual void send(const relay::Key& to, std::span<const uint8_t> datagram) = 0;
  // Queues back-to-back datagrams of `segment` bytes each (the last may be
  // shorter) as few messages as the relay takes; the same rules per datagram
  // (those that fit the bound leave, the rest are dropped).
  virtual void sendBatch(const relay::Key& to, std::span<const uint8_t> data, std::size_t segment) {
    for (std::size_t at = 0; segment && at < data.size(); at += segment)
      send(to, data.subspan(at, std::min(segment, data.size() - at)));
  }
  virtual void close() = 0;
  virtual const std::string& url() const = 0;
  virtual bool isReady() const = 0;
};

// "https://host[:port][/path]" split into its parts; nothing for another form.
struct RelayUrl {
  std::string host;
  uint16_t port = 443;
  std::string path = "/";
  static std::optional<RelayUrl> parse(const std::string& url);
};

}  // namespace corvane
