#include "CorvaneCore/Pairing/TunnelPath.h"

#include <algorithm>
#include <limits>

namespace corvane {

namespace {
int64_t atLeastZero(int64_t v) { return std::max<int64_t>(v, 0); }
int64_t sumAtLeastZero(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return std::numeric_limits<int64_t>::max();
  return atLeastZero(out);
}
}  // namespace

TunnelPath TunnelPaths::reading(const std::vector<Candidate>& candidates) {
  for (const auto& c : candidates)
    if (c.isSelected) return c.isRelay ? TunnelPath::relay : TunnelPath::direct;
  return TunnelPath::unread;
}

std::string_view TunnelPaths::kind(TunnelPath p) {
  switch (p) {
    case TunnelPath::direct:
      return "direto";
    case TunnelPath::relay:
      return "relay";
    case TunnelPath::unread:
      break;
  }
  return "sem leitura";
}

TunnelTraffic::TunnelTraffic(int64_t relay_, int64_t direct_, std::optional<std::string> r)
    : relayBytes(atLeastZero(relay_)), directBytes(atLeastZero(direct_)), relay(std::move(r)) {}

TunnelTraffic TunnelTraffic::adding(int64_t sentBytes, bool overQuic, std::optional<bool> pathIsRelay,
                                    const std::optional<std::string>& pathRelay) const {
  if (!overQuic || !pathIsRelay || sentBytes <= 0) return *this;
  TunnelTraffic out = *this;
  if (*pathIsRelay) {
    out.relayBytes = sumAtLeastZero(relayBytes, sentBytes);
    if (pathRelay) out.relay = pathRelay;
  } else {
    out.directBytes = sumAtLeastZero(directBytes, sentBytes);
  }
  return out;
}

TunnelTraffic TunnelTraffic::since(const TunnelTraffic& earlier) const {
  return TunnelTraffic(relayBytes - earlier.relayBytes, directBytes - earlier.directBytes,
                       relayBytes > earlier.relayBytes ? relay : std::nullopt);
}

TunnelTraffic TunnelTraffic::plus(const TunnelTraffic& other) const {
  return TunnelTraffic(sumAtLeastZero(relayBytes, other.relayBytes), sumAtLeastZero(directBytes, other.directBytes),
                       other.relay ? other.relay : relay);
}

bool TunnelTraffic::restarted(const TunnelTraffic& earlier) const {
  return relayBytes < earlier.relayBytes || directBytes < earlier.directBytes;
}

}  // namespace corvane
