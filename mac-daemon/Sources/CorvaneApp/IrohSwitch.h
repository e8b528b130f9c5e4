#pragma once
// Which relay servers the host's tunnel uses: the relays the owner pinned by
// hand ("vorn.iroh.relays", comma-separated), or the relays the owner's
// account received from the cloud service, which `adopt` keeps in user
// defaults. No state of its own.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Pairing/TunnelRelay.h"
#include "VornTunnel/Tunnel/IrohRelaySetting.h"

#ifndef VORN_DEFAULT_RELAY
// The product's relay server, fixed by the build.
#define VORN_DEFAULT_RELAY "https://relay.wendrel.app/"
#endif

namespace platform {
class UserDefaults;
}

namespace corvane {

struct IrohSwitch {
  static constexpr std::string_view relaysKey = "vorn.iroh.relays";
  static constexpr std::string_view vornRelaysKey = "vorn.iroh.vornRelays";
  static constexpr std::string_view vornRelayKey = "vorn.iroh.vornRelay";
  static constexpr std::string_view relayTokenKey = "vorn.iroh.relayToken";
  static constexpr std::string_view defaultRelay = VORN_DEFAULT_RELAY;

  // The account's first relay, else the product's relay server.
  static std::string vornRelay(const platform::UserDefaults& defaults);
  // The account's usable relays as last received; one relay at `vornRelay`
  // when only a token was kept; else none.
  static std::vector<TunnelRelay> vornRelays(const platform::UserDefaults& defaults);
  // The owner's pinned relays, trimmed, empty pieces dropped, in their order.
  static std::vector<std::string> pinned(const platform::UserDefaults& defaults);
  // The setting the tunnel runs with, or nothing when it has no relay to use.
  static std::optional<IrohRelaySetting> relay(const platform::UserDefaults& defaults, bool hasAccount);
  // Keeps the account's usable relays when they changed; true when the
  // routing (URLs and tokens) changed and the tunnel should restart.
  static bool adopt(platform::UserDefaults& defaults, const std::vector<TunnelRelay>& relays);
};

}  // namespace corvane
