#pragma once
// One row of the host's "Connected devices" menu, built from the viewer roster.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct ConnectedDevice {
  enum class Route { thisMac, network, tailscale, relay };
  static std::string_view label(Route r);
  // The route a remote address reveals ("host:port" for WebSocket, "iroh …" for the tunnel).
  static Route routeOf(std::optional<std::string_view> address);
  // 100.64.0.0/10, or an address in Tailscale's IPv6 range fd7a:115c:a1e0::/48.
  static bool isTailscale(std::string_view host);

  struct Connection {
    std::string identity;
    std::optional<std::string> role;
    std::optional<std::string> name;
    std::optional<std::string> address;
  };

  static constexpr std::string_view unnamed = "Device";
  static const std::set<std::string, std::less<>>& uncountedRoles();

  std::string identity;
  std::string name;
  Route route = Route::network;
  bool isConductor = false;

  static std::vector<ConnectedDevice> list(const std::vector<Connection>& connections,
                                           std::optional<std::string_view> conductor);
  std::string menuTitle(bool streaming) const;

  bool operator==(const ConnectedDevice&) const = default;
};

}  // namespace corvane
