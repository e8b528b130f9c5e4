#include "CorvaneCore/Adapt/TransferSample.h"

#include <algorithm>
#include <cstdlib>

#include "CorvaneCore/Format.h"

namespace corvane {

std::optional<TransferTransport> transferTransportFromRaw(std::string_view raw) {
  if (raw == "tcp") return TransferTransport::tcp;
  if (raw == "quic") return TransferTransport::quic;
  return std::nullopt;
}

std::string_view rawValue(TransferTransport t) { return t == TransferTransport::quic ? "quic" : "tcp"; }

QuicPathReading::QuicPathReading(std::string i, int64_t rtt, int64_t cwnd, int64_t events, int64_t lost,
                                 bool relayed, std::optional<std::string> r)
    : id(std::move(i)), rttMs(rtt), cwndBytes(cwnd), congestionEvents(events), lostPackets(lost),
      isRelay(relayed), relay(relayed ? std::move(r) : std::nullopt) {}

QuicPathSample::QuicPathSample(int64_t rtt, int64_t cwnd, int64_t events, int64_t lost, bool relayed,
                               std::optional<std::string> r)
    : rttMs(rtt), cwndBytes(cwnd), congestionEvents(events), lostPackets(lost), isRelay(relayed),
      relay(relayed ? std::move(r) : std::nullopt) {}

QuicPathSample QuicPathSample::between(const QuicPathReading* previous, const QuicPathReading& current) {
  int64_t events = 0, lost = 0;
  if (previous != nullptr && previous->id == current.id) {
    events = std::max<int64_t>(current.congestionEvents - previous->congestionEvents, 0);
    lost = std::max<int64_t>(current.lostPackets - previous->lostPackets, 0);
  }
  return QuicPathSample(current.rttMs, current.cwndBytes, events, lost, current.isRelay, current.relay);
}

std::string QuicPathSample::text() const {
  std::string out = " · caminho rtt " + std::to_string(rttMs) + " ms · cwnd " + std::to_string(cwndBytes / 1024) +
                    " kB · congestionamentos " + std::to_string(congestionEvents) + " · perdidos " +
                    std::to_string(lostPackets) + " pacotes";
  if (isRelay) out += " · relay";
  return out;
}

std::string TransferSample::percent(int64_t part, int64_t whole) {
  int64_t tenths = whole >= 1 ? Format::rounded(static_cast<double>(part) * 1000.0 / static_cast<double>(whole)) : 0;
  int64_t units = tenths / 10, rest = tenths % 10;
  std::string out;
  // A negative share below one per cent keeps its sign although the integer part is 0.
  if (tenths < 0 && units == 0) out += "-";
  out += std::to_string(units) + "," + std::to_string(std::llabs(rest));
  return out;
}

std::optional<std::string> TransferSample::line(std::string_view device) const {
  std::string d(device);
  if (transport == TransferTransport::quic) {
    if (retransmittedBytes < 1 && (!quicPath || quicPath->congestionEvents < 1)) return std::nullopt;
    std::string out = "quic: " + d + " · perda " + std::to_string(retransmittedBytes / 1024) + " kB (" +
                      percent(retransmittedBytes, sentBytes) + " %) · srtt " + std::to_string(smoothedRttMs) + " ms";
    if (quicPath) out += quicPath->text();
    return out;
  }
  std::string out = "tcp: " + d + " · retx " + std::to_string(retransmittedBytes / 1024) + " kB (" +
                    percent(retransmittedBytes, sentBytes) + " %) · srtt " + std::to_string(smoothedRttMs) +
                    " ms · min " + std::to_string(minimumRttMs) + " ms · fio " + std::to_string(sentBytes / 1024) +
                    " kB";
  if (durationMs) out += " em " + std::to_string(*durationMs) + " ms";
  return out;
}

std::optional<std::string> TransferSample::rttLine(std::string_view device) const {
  if (transport != TransferTransport::quic) return std::nullopt;
  std::string out = "quic-rtt: " + std::string(device) + " · srtt " + std::to_string(smoothedRttMs) + " ms · fio " +
                    std::to_string(sentBytes / 1024) + " kB";
  if (durationMs) out += " em " + std::to_string(*durationMs) + " ms";
  if (quicPath) out += quicPath->text();
  return out;
}

}  // namespace corvane
