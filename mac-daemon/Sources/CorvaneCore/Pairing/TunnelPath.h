#pragma once
// How a tunnel connection carries a device's traffic: the path the transport
// uses now, and the bytes sent to one device, relayed and direct.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

enum class TunnelPath { direct, relay, unread };

namespace TunnelPaths {
struct Candidate {
  bool isSelected = false;
  bool isRelay = false;
};
TunnelPath reading(const std::vector<Candidate>& candidates);
std::string_view kind(TunnelPath p);  // for log lines
}  // namespace TunnelPaths

struct TunnelTraffic {
  int64_t relayBytes = 0;
  int64_t directBytes = 0;
  std::optional<std::string> relay;

  TunnelTraffic() = default;
  TunnelTraffic(int64_t relayBytes, int64_t directBytes, std::optional<std::string> relay);
  static TunnelTraffic zero() { return {}; }

  bool isEmpty() const { return relayBytes == 0 && directBytes == 0; }

  // One transfer sample: only QUIC samples with a path reading and bytes sent count.
  TunnelTraffic adding(int64_t sentBytes, bool overQuic, std::optional<bool> pathIsRelay,
                       const std::optional<std::string>& pathRelay) const;
  // The same from a transfer sample record with `sentBytes`, `transport`
  // (an enumeration with a `quic` case) and an optional `quicPath` with
  // `isRelay` and `relay`.
  template <class Sample>
  TunnelTraffic adding(const Sample& s) const {
    using Transport = std::decay_t<decltype(s.transport)>;
    if (!s.quicPath) return adding(s.sentBytes, s.transport == Transport::quic, std::nullopt, std::nullopt);
    return adding(s.sentBytes, s.transport == Transport::quic, s.quicPath->isRelay, s.quicPath->relay);
  }

  TunnelTraffic since(const TunnelTraffic& earlier) const;
  TunnelTraffic plus(const TunnelTraffic& other) const;
  bool restarted(const TunnelTraffic& earlier) const;

  friend bool operator==(const TunnelTraffic&, const TunnelTraffic&) = default;
};

}  // namespace corvane
