#include "LinkCommand.h"

#include <boost/url/parse.hpp>

#include <iostream>

#include "CorvaneCore/Pairing/TextTools.h"
#include "ExitCodes.h"
#include "TethraKit/Connection/MacEntry.h"
#include "TethraState.h"
#include "VornTurnActivity/AppLinks.h"

namespace tethra::cli {

namespace {

LinkRoute done(int code) { return LinkRoute{code, {}}; }

// The host of a link of an accepted scheme, lower-cased; nothing for any other link.
std::optional<std::string> appHost(const std::string& url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed || !AppLinkScheme::accepts(parsed->scheme()) || !parsed->has_authority()) return std::nullopt;
  return corvane::TextTools::lowered(parsed->host());
}

// The saved Mac a link names by its id or its name; the active one when it names none.
std::optional<MacEntry> namedMac(TethraState& state, const std::string& mac) {
  if (mac.empty()) return state.activeMac();
  const auto id = MacUuid::canonical(mac);
  for (auto& entry : state.macs())
    if ((id && entry.id == *id) || entry.displayName() == mac) return entry;
  return std::nullopt;
}

LinkRoute quick(TethraState& state, const std::string& url, bool yes) {
  auto target = QuickLink::target(url);
  if (!target) {
    std::cerr << "tethra: this app link names no app to open (it needs a bundle item) · nothing was opened\n";
    return done(exitFailed);
  }
  auto mac = namedMac(state, target->mac);
  if (!mac) {
    std::cerr << "tethra: no saved Mac is named " << (target->mac.empty() ? "in this link" : "\"" + target->mac + "\"")
              << " · tethra macs lists them\n";
    return done(exitFailed);
  }
  if (!yes) {
    std::cout << "This link opens " << target->bundleId << " on " << mac->displayName() << ".\n";
    std::cout.flush();
    std::cerr << "tethra: nothing was opened · run again with --yes to open it\n";
    return done(exitFailed);
  }
  // Opening an app on a Mac makes that Mac the one this device uses, as the app does.
  if (state.activeId() != mac->id) state.setActive(mac->id);
  return LinkRoute{std::nullopt, {"launch", target->bundleId}};
}

LinkRoute island(TethraState& state, const std::string& url) {
  const auto named = IslandLink::mac(url).value_or(std::string());
  auto mac = namedMac(state, named);
  if (!mac) {
    std::cerr << "tethra: no saved Mac is " << (named.empty() ? "paired" : "named \"" + named + "\"")
              << " · tethra macs lists them\n";
    return done(exitFailed);
  }
  std::cout << "This link opens the assistant's chat with " << mac->displayName() << ".\n";
  return done(exitOk);
}

}  // namespace

const char* linkUsage() { return "  tethra link <url> [--yes]\n"; }

std::optional<LinkRoute> routeLink(TethraState& state, const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "link") return std::nullopt;
  std::optional<std::string> url;
  bool yes = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--yes") yes = true;
    else if (!url) url = args[i];
    else return done(exitUsage);
  }
  if (!url) return done(exitUsage);
  const auto host = appHost(*url);
  if (!host) {
    std::cerr << "tethra: not a Wendrel link (wendrel:// or tethra://) · nothing was opened\n";
    return done(exitFailed);
  }
  if (*host == "pair") {
    std::vector<std::string> pair{"pair", *url};
    if (yes) pair.emplace_back("--yes");
    return LinkRoute{std::nullopt, std::move(pair)};
  }
  if (*host == QuickLink::host) return quick(state, *url, yes);
  if (*host == IslandLink::host) return island(state, *url);
  std::cerr << "tethra: this device opens no \"" << *host << "\" links · nothing was opened\n";
  return done(exitFailed);
}

}  // namespace tethra::cli
