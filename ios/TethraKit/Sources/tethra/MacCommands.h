#pragma once
// tethra's saved Macs: keeping a new pairing (folded into the Mac it belongs
// to, or added and made active), listing the Macs and choosing the active
// one, taking in the pairing entries Macs publish in iCloud, the route
// choice, and the problem card of a connection that failed.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "TethraKit/Connection/AccountValues.h"
#include "TethraKit/Connection/TailscaleAdvice.h"
#include "TethraState.h"

namespace tethra::cli {

const char* macsUsage();

struct KeptPairing {
  MacEntry mac;
  bool absorbed = false;  // folded into a Mac already saved
};
// Saves a pairing: absorbed into the saved Mac it is the same Mac as, else
// added as a new Mac and made active. An error text when it could not be kept.
std::optional<std::string> keepPairing(TethraState& state, const MirrorConfig& config,
                                       const std::optional<std::string>& name, bool byLink, KeptPairing& kept);

// Marks the Mac as connected at least once (saved only when that changes).
void noteConnected(TethraState& state, const std::string& macId);

// The card for a verdict that shows one: its title, then, when the round
// failed only on names no resolver found (`unfoundHosts`: the round's
// addresses), that the name was not found, then each likely cause; the
// host restart only when `canRestartHost` (the rescue route and a device key).
void printProblemCard(std::ostream& out, MacReachability verdict, const std::optional<TailscaleAdvice>& tailscale,
                      const std::optional<std::string>& macName,
                      const std::vector<std::string>* unfoundHosts = nullptr, bool canRestartHost = false);

// Runs `args` when it is `macs ...` or `route ...`; nothing otherwise.
std::optional<int> runMacCommand(TethraState& state, const std::vector<std::string>& args);

}  // namespace tethra::cli
