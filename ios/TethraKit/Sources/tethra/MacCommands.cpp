#include "MacCommands.h"

#include <algorithm>
#include <iostream>

#include "TethraKit/Connection/ConnectionProblems.h"
#include "TethraKit/Macs/ICloudPairing.h"
#include "TethraKit/Macs/LocalMacs.h"
#include "TethraKit/Pairing/PairingLinkReader.h"
#include "TethraKit/Settings/KitDefaults.h"
#include "platform/KeyValueStore.h"

namespace tethra::cli {

namespace mac_commands_detail {

constexpr int macsOk = 0;
constexpr int macsFailed = 1;
constexpr int macsUsageCode = 2;

// How tethra names this device in the owner's texts.
constexpr std::string_view deviceWord = "device";

std::string origin(const MacEntry& m) {
  if (m.fromICloud) return "iCloud";
  return m.addedByLink ? "link" : "paired";
}

std::string describe(const ICloudMac& m) {
  const auto config = m.config();
  std::string text = m.name.value_or(config.host) + " at " + config.host;
  if (config.port != MirrorConfig::defaultPort) text += ":" + std::to_string(config.port);
  return text;
}

int list(TethraState& state) {
  const auto macs = state.macs();
  if (macs.empty()) {
    std::cout << "no Mac is saved\n";
    return macsOk;
  }
  const auto active = LocalMacFilter::activeId(state.activeId(), macs);
  for (std::size_t i = 0; i < macs.size(); ++i) {
    const auto& m = macs[i];
    std::cout << (active && *active == m.id ? "* " : "  ") << (i + 1) << ". " << m.displayName() << " · "
              << m.address() << " · " << origin(m) << "\n";
  }
  return macsOk;
}

int use(TethraState& state, const std::vector<std::string>& args) {
  if (args.size() < 3) return macsUsageCode;
  const auto macs = state.macs();
  std::size_t index = 0;
  try {
    std::size_t used = 0;
    index = std::stoul(args[2], &used);
    if (used != args[2].size()) index = 0;
  } catch (...) {
    index = 0;
  }
  if (index < 1 || index > macs.size()) {
    std::cerr << "tethra: no saved Mac has the number " << args[2] << "\n";
    return macsUsageCode;
  }
  state.setActive(macs[index - 1].id);
  std::cout << "active: " << macs[index - 1].displayName() << "\n";
  return macsOk;
}

// The saved Mac an iCloud entry describes: the same Mac by its setting, else by its identity.
std::vector<MacEntry>::iterator savedFor(std::vector<MacEntry>& macs, const ICloudMac& mac) {
  const auto config = mac.config();
  auto it = std::find_if(macs.begin(), macs.end(), [&](const MacEntry& m) { return m.isSameMac(config); });
  if (it != macs.end()) return it;
  return std::find_if(macs.begin(), macs.end(),
                      [&](const MacEntry& m) { return m.identity().isSameMac(mac.identity()); });
}

int importICloud(TethraState& state, const std::vector<std::string>& args) {
  const bool apply = std::find(args.begin(), args.end(), "--apply") != args.end();
  auto store = platform::openFolderKeyValueStore(platform::defaultKeyValueFolder());
  if (!store) {
    std::cerr << "tethra: cannot open the iCloud folder\n";
    return macsFailed;
  }
  const ICloudSelection selection(ICloudPairing::published(*store, LocalHosts::addresses()));
  for (const auto& m : selection.kept()) std::cout << "kept: " << describe(m) << "\n";
  for (const auto& r : selection.replaced())
    std::cout << "replaced: " << describe(r.old) << " by " << describe(r.new_) << "\n";
  std::cout << "dropped: " << selection.dropped() << "\n";
  for (const auto& m : selection.undecided()) std::cout << "undecided: " << describe(m) << "\n";
  if (!apply) return macsOk;

  auto macs = state.macs();
  const auto& undecided = selection.undecided();
  int changed = 0;
  for (const auto& m : selection.kept()) {
    // Copies of one Mac that no time orders are left to the owner.
    if (std::find(undecided.begin(), undecided.end(), m) != undecided.end()) continue;
    const auto config = m.config();
    if (config.port < 1 || config.port > 65535) {
      std::cout << "not saved: " << describe(m) << " names port " << config.port << ", outside 1 to 65535\n";
      continue;
    }
    auto saved = savedFor(macs, m);
    if (saved == macs.end()) {
      macs.push_back(MacEntry(MacUuid::random(), config, m.name, true).stamped(m).announcing(m.tunnelAuth));
      std::cout << "added: " << describe(m) << "\n";
    } else if (saved->matches(config)) {
      *saved = saved->stamped(m).announcing(m.tunnelAuth);
      std::cout << "stamped: " << saved->displayName() << "\n";
    } else {
      *saved = saved->refreshed(config, m.name).stamped(m).announcing(m.tunnelAuth);
      std::cout << "refreshed: " << saved->displayName() << "\n";
    }
    ++changed;
  }
  if (changed == 0) return macsOk;
  if (auto error = state.save(macs)) {
    std::cerr << "tethra: " << *error << "\n";
    return macsFailed;
  }
  return macsOk;
}

int route(const std::vector<std::string>& args) {
  auto& defaults = *KitDefaults::standard();
  if (args.size() < 2) {
    std::cout << "route: " << ConnectionChoice::current(defaults).title() << "\n";
    return macsOk;
  }
  std::optional<ConnectionChoice> choice;
  if (args[1] == "automatic") choice = ConnectionChoice{ConnectionChoice::Kind::automatic};
  if (args[1] == "relay") choice = ConnectionChoice{ConnectionChoice::Kind::vornTunnel};
  if (args[1] == "tailscale") choice = ConnectionChoice{ConnectionChoice::Kind::tailscale};
  if (!choice) return macsUsageCode;
  ConnectionChoice::setCurrent(defaults, *choice);
  std::cout << "route: " << choice->title() << "\n";
  return macsOk;
}

}  // namespace mac_commands_detail

namespace mcd = mac_commands_detail;

const char* macsUsage() {
  return "  tethra macs\n"
         "  tethra macs use <N>\n"
         "  tethra macs import-icloud [--apply]\n"
         "  tethra route [automatic|relay|tailscale]\n";
}

std::optional<std::string> keepPairing(TethraState& state, const MirrorConfig& config,
                                       const std::optional<std::string>& name, bool byLink, KeptPairing& kept) {
  auto macs = state.macs();
  const auto saved = PairingReview::savedMac(config, macs);
  if (saved != macs.cend()) {
    auto match = macs.begin() + (saved - macs.cbegin());
    *match = match->absorbing(config).pairedAgain(byLink).naming(name);
    kept = {*match, true};
    return state.save(macs);
  }
  MacEntry mac(MacUuid::random(), config, name, false);
  mac.addedByLink = byLink;
  macs.push_back(mac);
  if (auto error = state.save(macs)) return error;
  state.setActive(mac.id);
  kept = {mac, false};
  return std::nullopt;
}

void noteConnected(TethraState& state, const std::string& macId) {
  auto macs = state.macs();
  auto it = std::find_if(macs.begin(), macs.end(), [&](const MacEntry& m) { return m.id == macId; });
  if (it == macs.end() || it->hasConnected == true) return;
  *it = it->connectedOnce();
  if (auto error = state.save(macs)) std::cerr << "tethra: " << *error << "\n";
}

void printProblemCard(std::ostream& out, MacReachability verdict, const std::optional<TailscaleAdvice>& tailscale,
                      const std::optional<std::string>& macName,
                      const std::vector<std::string>* unfoundHosts, bool canRestartHost) {
  if (!ConnectionProblems::showsCard(verdict)) return;
  out << ConnectionProblems::sheetTitle << "\n";
  if (unfoundHosts) {
    const auto unfound = ConnectionProblems::nameNotFound(*unfoundHosts, macName, mcd::deviceWord);
    out << "- " << unfound.title << "\n  " << unfound.detail << "\n";
  }
  for (const auto& p : ConnectionProblems::causes(verdict, tailscale, macName, mcd::deviceWord, canRestartHost)) {
    out << "- " << p.title << "\n  " << p.detail << "\n";
    if (!p.action) continue;
    out << "  [" << ConnectionProblem::actionTitle(*p.action) << "]";
    if (*p.action == ConnectionProblem::Action::restartHost) out << " tethra rescue --restart";
    out << "\n";
  }
}

std::optional<int> runMacCommand(TethraState& state, const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  if (args[0] == "route") return mcd::route(args);
  if (args[0] != "macs") return std::nullopt;
  if (args.size() == 1) return mcd::list(state);
  if (args[1] == "use") return mcd::use(state, args);
  if (args[1] == "import-icloud") return mcd::importICloud(state, args);
  return mcd::macsUsageCode;
}

}  // namespace tethra::cli
