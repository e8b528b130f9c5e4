#pragma once
// The relays a Mac announces beside its tunnel route: each relay's own token,
// region and display name; a process-wide directory of the named ones; display
// text; and a relay's latency measured with a few HTTPS pings.
#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace tethra {

class HttpsSession;

struct TunnelRelayInfo {
  std::string url;  // begins "https://" when read from JSON
  std::optional<std::string> token;
  std::string region;
  std::string name;

  // One relay of the announcement: "url" must begin "https://"; "token" kept
  // when non-empty; "region" and "name" empty when missing or not text.
  static std::optional<TunnelRelayInfo> from(const boost::json::value& v);
  // The "relayInfo" array: unusable elements skipped; nothing rather than an empty list.
  static std::optional<std::vector<TunnelRelayInfo>> list(const boost::json::value* v);
  // Persisted form: "url", "token" (when present), "region", "name"; reading
  // needs the three texts, the token may be missing.
  boost::json::object json() const;
  static std::optional<TunnelRelayInfo> fromStored(const boost::json::value& v);

  friend bool operator==(const TunnelRelayInfo&, const TunnelRelayInfo&) = default;
};

namespace RelayDirectory {
// Remembers the relays with a name or a region, without their tokens, by relay key.
void learn(const std::vector<TunnelRelayInfo>& infos);
std::optional<TunnelRelayInfo> info(std::string_view url);
}  // namespace RelayDirectory

namespace RelayLabel {
inline constexpr std::string_view unnamed = "Wendrel Relay";
// The host lower-cased, or the whole text when it has no host.
std::string key(std::string_view url);
// The info's name, else its region, else "Wendrel Relay".
std::string name(const std::optional<TunnelRelayInfo>& info);
// "Relay: " + name [+ " · " + latency + " ms"].
std::string line(std::string_view name, std::optional<int64_t> latencyMs);
}  // namespace RelayLabel

namespace RelayPing {
inline constexpr std::string_view path = "/ping";
inline constexpr int attempts = 3;
inline constexpr std::chrono::seconds timeout{3};
// The relay's URL with path "/ping" and no query or fragment; nothing unless HTTPS with a host.
std::optional<std::string> pingURL(std::string_view relay);
// A measured time in whole milliseconds, halves rounded away from zero.
int64_t wholeMillis(corvane::HostClock::duration elapsed);
// The best of three sequential pings answered with status 200, in ms; nothing when none counted.
boost::asio::awaitable<std::optional<int64_t>> latencyMs(std::string relay, HttpsSession& session);
}  // namespace RelayPing

}  // namespace tethra
