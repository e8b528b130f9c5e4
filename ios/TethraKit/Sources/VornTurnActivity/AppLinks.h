#pragma once
// The links widgets and the live activity open the device application with:
// the application's own scheme and the schemes it accepts, the quick link that
// opens one app on one Mac, and the island link that opens the assistant's
// chat for one Mac. Pure values; nothing here is stored or logged.
#include <optional>
#include <string>
#include <string_view>

namespace tethra {

namespace AppLinkScheme {
// The scheme of every link the kit builds.
inline constexpr std::string_view current = "wendrel";
// "wendrel", and "tethra", which the host's own pairing links carry.
inline constexpr std::string_view accepted[] = {"wendrel", "tethra"};
// Whether a URL's scheme (empty when it has none), lower-cased, is one of `accepted`.
bool accepts(std::string_view scheme);
}  // namespace AppLinkScheme

// wendrel://app?mac=…&bundle=…
namespace QuickLink {
inline constexpr std::string_view host = "app";
// The notification the device application opens the app on.
inline constexpr std::string_view open = "vorn.quick.open.app";
struct Target {
  std::string mac;  // empty when the link names none
  std::string bundleId;
  friend bool operator==(const Target&, const Target&) = default;
};
std::optional<std::string> url(std::string_view mac, std::string_view bundleId);
// Nothing unless an accepted scheme, the host "app" in any case, and a first
// "bundle" item that is not empty.
std::optional<Target> target(std::string_view url);
}  // namespace QuickLink

// wendrel://rodazi?mac=…
namespace IslandLink {
inline constexpr std::string_view scheme = AppLinkScheme::current;
inline constexpr std::string_view host = "rodazi";
inline constexpr std::string_view openChat = "vorn.island.open.chat";
std::optional<std::string> url(std::string_view mac);
// The Mac the link names; empty text for an island link that names none,
// nothing for any other link.
std::optional<std::string> mac(std::string_view url);
}  // namespace IslandLink

}  // namespace tethra
