#include "TethraKit/Connection/ConnectionProblems.h"

#include <boost/asio/ip/address.hpp>

#include "CorvaneCore/JsonRead.h"

namespace tethra {

std::string_view ConnectionProblem::rawValue(Cause c) {
  switch (c) {
    case Cause::macAsleep: return "macAsleep";
    case Cause::macNoInternet: return "macNoInternet";
    case Cause::hostNotRunning: return "hostNotRunning";
    case Cause::tailscaleOff: return "tailscaleOff";
    case Cause::tailscaleStuck: return "tailscaleStuck";
    case Cause::phoneOffline: return "phoneOffline";
    case Cause::pairing: return "pairing";
    case Cause::macSetUpAgain: break;
  }
  return "macSetUpAgain";
}

std::string_view ConnectionProblem::actionTitle(Action a) {
  switch (a) {
    case Action::openTailscale: return "Open Tailscale";
    case Action::pairAgain: return "Pair Again";
    case Action::restartHost: break;
  }
  return "Restart Wendrel Host";
}

namespace connection_problems_detail {

// The Mac's name as a title begins: trimmed of white space and line breaks
// (no-break and ideographic spaces too, which Mac names pasted from elsewhere
// carry); "Your Mac" when nothing is left.
std::string titleName(const std::optional<std::string>& mac) {
  if (mac) {
    const auto name = corvane::jr::trimmed(*mac);
    if (!name.empty()) return std::string(name);
  }
  return "Your Mac";
}

using Cause = ConnectionProblem::Cause;
using Action = ConnectionProblem::Action;

ConnectionProblem problem(Cause cause, const std::string& m, std::string_view d, bool canRestartHost) {
  std::string device(d);
  switch (cause) {
    case Cause::macAsleep:
      return {cause, "moon.zzz", m + " is asleep or turned off",
              "Wake it or turn it on. A MacBook with its lid closed sleeps, unless it\u2019s plugged in with an "
              "external display.",
              std::nullopt};
    case Cause::macNoInternet:
      return {cause, "wifi.exclamationmark", m + " has no internet",
              "Check that the Mac is on Wi\u2011Fi or Ethernet and can open a web page.", std::nullopt};
    case Cause::hostNotRunning:
      return {cause, "menubar.rectangle", "Wendrel Host isn\u2019t running",
              "Open Wendrel Host on the Mac. It stays in the menu bar so this " + device + " can reach it.",
              canRestartHost ? std::optional<Action>(Action::restartHost) : std::nullopt};
    case Cause::tailscaleOff:
      return {cause, "network.slash", TailscaleAdvice{TailscaleAdvice::Kind::turnOn}.title(device),
              "Away from home, Wendrel reaches your Mac through Tailscale. Open it and turn it on.",
              Action::openTailscale};
    case Cause::tailscaleStuck:
      return {cause, "network.slash", TailscaleAdvice{TailscaleAdvice::Kind::restart}.title(device),
              "Tailscale may be stuck. Open it, turn it off and on again.", Action::openTailscale};
    case Cause::phoneOffline:
      return {cause, "wifi.slash", "This " + device + " has no internet",
              "Turn on Wi\u2011Fi or mobile data to reach your Mac.", std::nullopt};
    case Cause::pairing:
      return {cause, "lock.slash", m + " doesn\u2019t recognize this " + device,
              "The pairing was removed or changed on the Mac. Pair this " + device + " again to reach it.",
              Action::pairAgain};
    case Cause::macSetUpAgain: break;
  }
  return {Cause::macSetUpAgain, "lock.slash", m + " was set up again", std::string(ConnectionProblems::setUpAgainDetail),
          Action::pairAgain};
}

}  // namespace connection_problems_detail

ConnectionProblems::NameNotFound ConnectionProblems::nameNotFound(const std::vector<std::string>& hosts,
                                                                  const std::optional<std::string>& mac,
                                                                  std::string_view device) {
  std::string names;
  for (const auto& h : hosts) {
    boost::system::error_code ec;
    boost::asio::ip::make_address(h, ec);
    if (!ec || h.empty()) continue;
    names += (names.empty() ? "" : ", ") + h;
  }
  if (names.empty()) names = "the Mac\u2019s name";
  return {"questionmark.circle", connection_problems_detail::titleName(mac) + "\u2019s name wasn\u2019t found",
          "This " + std::string(device) + " couldn\u2019t look up " + names +
              ". Pair again with a link from the Mac that names its address."};
}

bool ConnectionProblems::showsCard(MacReachability verdict) {
  return verdict != MacReachability::connecting && verdict != MacReachability::connected;
}

std::vector<ConnectionProblem> ConnectionProblems::causes(MacReachability verdict,
                                                          const std::optional<TailscaleAdvice>& tailscale,
                                                          const std::optional<std::string>& mac, std::string_view device,
                                                          bool canRestartHost) {
  namespace det = connection_problems_detail;
  using Cause = ConnectionProblem::Cause;
  auto m = det::titleName(mac);
  std::vector<Cause> list;
  switch (verdict) {
    case MacReachability::unreachable:
      if (tailscale && tailscale->kind == TailscaleAdvice::Kind::turnOn) list.push_back(Cause::tailscaleOff);
      if (tailscale && tailscale->kind == TailscaleAdvice::Kind::restart) list.push_back(Cause::tailscaleStuck);
      [[fallthrough]];
    case MacReachability::macOffline:
      list.insert(list.end(), {Cause::macAsleep, Cause::macNoInternet, Cause::hostNotRunning});
      break;
    case MacReachability::phoneOffline: list.push_back(Cause::phoneOffline); break;
    case MacReachability::pairingProblem: list.push_back(Cause::pairing); break;
    case MacReachability::macSetUpAgain: list.push_back(Cause::macSetUpAgain); break;
    case MacReachability::connecting:
    case MacReachability::connected: break;
  }
  std::vector<ConnectionProblem> out;
  out.reserve(list.size());
  for (auto cause : list) out.push_back(det::problem(cause, m, device, canRestartHost));
  return out;
}

}  // namespace tethra
