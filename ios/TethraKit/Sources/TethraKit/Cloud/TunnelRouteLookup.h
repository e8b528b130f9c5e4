#pragma once
// The two cloud calls a device makes itself: looking up the tunnel route its
// Mac last published, and registering the device's relay key. Both prove the
// pairing token by its SHA-256 digest in a header; the token itself is never
// sent. Every failure collapses into nothing or false.
#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Tunnel/IrohRoute.h"

namespace tethra {

class HttpsSession;

struct TunnelRouteReply {
  IrohRoute route;
  std::optional<corvane::HostClock::WallTime> seenAt;
  friend bool operator==(const TunnelRouteReply&, const TunnelRouteReply&) = default;
};

namespace TunnelRouteLookup {
inline constexpr std::string_view routePath = "v1/tunnel/route";
inline constexpr std::string_view keyPath = "v1/relay/key";
inline constexpr std::string_view pairingHeader = "x-vorn-pairing";
inline constexpr std::chrono::seconds timeout{8};
// The cloud service's base URL of this build.
std::string_view cloud();

// SHA-256 of the token's UTF-8 bytes, 64 lower-case hexadecimal characters.
std::string proof(std::string_view token);
// `base` with a path component appended; nothing unless `base` is an absolute URL.
std::optional<std::string> appending(std::string_view base, std::string_view component);
// The reply object holds the route's keys at its top level, plus "seenAt".
std::optional<TunnelRouteReply> reply(const boost::json::object& object);
// An ISO 8601 UTC date-time, with or without fractional seconds.
std::optional<corvane::HostClock::WallTime> seenAt(const boost::json::value* value);

boost::asio::awaitable<std::optional<TunnelRouteReply>> lookUp(std::string token, std::string cloud,
                                                                HttpsSession& session);
boost::asio::awaitable<bool> registerKey(std::string token, std::string key, std::string cloud, HttpsSession& session);
}  // namespace TunnelRouteLookup

}  // namespace tethra
