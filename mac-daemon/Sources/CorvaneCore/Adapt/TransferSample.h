#pragma once
// What a viewer link's transport did over the last interval (bytes sent and resent, round trips),
// and for tunnel links the statistics of the QUIC path in use, with their stream-log lines.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

enum class TransferTransport : uint8_t { tcp, quic };
std::optional<TransferTransport> transferTransportFromRaw(std::string_view raw);
std::string_view rawValue(TransferTransport t);

// Cumulative statistics of one QUIC path at one moment (counters since the path opened).
struct QuicPathReading {
  std::string id;
  int64_t rttMs = 0;
  int64_t cwndBytes = 0;
  int64_t congestionEvents = 0;
  int64_t lostPackets = 0;
  bool isRelay = false;
  std::optional<std::string> relay;  // kept only for a relayed path

  QuicPathReading() = default;
  QuicPathReading(std::string id, int64_t rttMs, int64_t cwndBytes, int64_t congestionEvents,
                  int64_t lostPackets, bool isRelay, std::optional<std::string> relay);
  bool operator==(const QuicPathReading&) const = default;
};

// The path's state at the end of an interval; the two counts are within the interval.
struct QuicPathSample {
  int64_t rttMs = 0;
  int64_t cwndBytes = 0;
  int64_t congestionEvents = 0;
  int64_t lostPackets = 0;
  bool isRelay = false;
  std::optional<std::string> relay;

  QuicPathSample() = default;
  QuicPathSample(int64_t rttMs, int64_t cwndBytes, int64_t congestionEvents, int64_t lostPackets,
                 bool isRelay, std::optional<std::string> relay);
  // Counts are the growth since the previous reading of the same path; a new path, or a
  // counter that went back, counts nothing.
  static QuicPathSample between(const QuicPathReading* previous, const QuicPathReading& current);
  // " · caminho rtt … ms · cwnd … kB · congestionamentos … · perdidos … pacotes[ · relay]"
  std::string text() const;
  bool operator==(const QuicPathSample&) const = default;
};

struct TransferSample {
  int64_t sentBytes = 0;
  int64_t retransmittedBytes = 0;
  int64_t smoothedRttMs = 0;
  int64_t minimumRttMs = 0;
  TransferTransport transport = TransferTransport::tcp;
  std::optional<QuicPathSample> quicPath{};
  std::optional<int64_t> durationMs{};
  // Bytes the host still held for the link when the sample was taken, not yet handed to the
  // network (a WebSocket link's socket and its own queue); absent where the link cannot tell.
  // A queue there waits before the transport's clock starts, so its round trips never show it.
  std::optional<int64_t> unsentBytes{};

  // The transfer line: the TCP line always; the QUIC line only with loss or congestion.
  std::optional<std::string> line(std::string_view device) const;
  // The QUIC round-trip line; nothing for TCP.
  std::optional<std::string> rttLine(std::string_view device) const;
  // A share in per cent with one decimal and a decimal comma ("1,5"); "0,0" for a whole below 1.
  static std::string percent(int64_t part, int64_t whole);
  bool operator==(const TransferSample&) const = default;
};

}  // namespace corvane
