#include "TethraKit/Connection/AccountValues.h"

#include <cmath>

#include "TethraKit/Connection/TailscaleAdvice.h"
#include "TethraKit/Settings/KitDefaults.h"
#include "platform/UserDefaults.h"

namespace tethra {

const std::array<ConnectionChoice, 3> ConnectionChoice::all{ConnectionChoice{Kind::automatic},
                                                            ConnectionChoice{Kind::vornTunnel},
                                                            ConnectionChoice{Kind::tailscale}};

std::string_view ConnectionChoice::rawValue() const {
  switch (kind) {
    case Kind::automatic: return "automatic";
    case Kind::vornTunnel: return "vornTunnel";
    case Kind::tailscale: return "tailscale";
  }
  return "automatic";
}

std::string_view ConnectionChoice::title() const {
  switch (kind) {
    case Kind::automatic: return "Automatic";
    case Kind::vornTunnel: return "Wendrel Relay";
    case Kind::tailscale: return "Tailscale";
  }
  return "Automatic";
}

std::optional<ConnectionChoice> ConnectionChoice::fromRaw(std::string_view raw) {
  for (const auto& c : all)
    if (c.rawValue() == raw) return c;
  return std::nullopt;
}

std::vector<std::string> ConnectionChoice::hosts(const std::vector<std::string>& addresses) const {
  if (kind != Kind::vornTunnel) return addresses;
  std::vector<std::string> kept;
  for (const auto& a : addresses)
    if (!TailscaleAdvice::isTailscale(a)) kept.push_back(a);
  return kept.empty() ? addresses : kept;
}

ConnectionChoice ConnectionChoice::current(const platform::UserDefaults& defaults) {
  auto text = defaults.text(defaultsKey);
  if (!text) return {};
  return fromRaw(*text).value_or(ConnectionChoice{});
}

void ConnectionChoice::setCurrent(platform::UserDefaults& defaults, ConnectionChoice choice) {
  defaults.set(defaultsKey, platform::StoredValue(std::string(choice.rawValue())));
}

ConnectionChoice ConnectionChoice::current() { return current(*KitDefaults::standard()); }

void ConnectionChoice::setCurrent(ConnectionChoice choice) { setCurrent(*KitDefaults::standard(), choice); }

std::string ConnectionNote::arrival(std::string_view text, std::optional<corvane::HostClock::time_point> offlineSince,
                                    corvane::HostClock::time_point now) {
  if (!offlineSince) return std::string(text);
  const double gap = std::chrono::duration<double>(now - *offlineSince).count();
  // std::llround rounds halves away from zero.
  return std::string(text) + " \u00b7 depois de " + std::to_string(std::llround(gap)) + " s sem conex\u00e3o";
}

MacReachability MacReachabilities::verdict(const Signals& s, corvane::HostClock::WallTime now) {
  if (s.isConnected) return MacReachability::connected;
  if (!s.isPhoneOnline) return MacReachability::phoneOffline;
  if (s.macSetUpAgain) return MacReachability::macSetUpAgain;
  if (s.lastRoundRefused) return MacReachability::pairingProblem;
  if (s.failedRounds == 0) return MacReachability::connecting;
  if (s.failedRounds >= roundsBeforeOffline && s.reachedRelay.value_or(true) && s.macSeenAt &&
      now - *s.macSeenAt > cloudSilenceBeforeOffline)
    return MacReachability::macOffline;
  return MacReachability::unreachable;
}

std::chrono::seconds MacReachabilities::retryCeiling(MacReachability r) {
  if (r == MacReachability::connecting || r == MacReachability::connected) return std::chrono::seconds(15);
  return settledRetryCeiling;
}

bool MacReachabilities::keepsTrying(MacReachability r) { return r != MacReachability::macSetUpAgain; }

bool MacReachabilities::isHostRefusal(const std::optional<std::string>& message) {
  if (!message) return false;
  return *message == "token inv\u00e1lido" || *message == "device_not_trusted" || *message == "role_not_allowed";
}

bool MacReachabilities::isRefusalFromTheMac(bool refused, std::optional<bool> reachedRelay) {
  return refused && !reachedRelay.value_or(false);
}

bool MacReachabilities::restartsRetries(const std::optional<DeviceNetwork>& from, const DeviceNetwork& to) {
  if (!from) return true;
  return from->interface != to.interface || from->hasIPv4 != to.hasIPv4 || from->hasIPv6 != to.hasIPv6;
}

}  // namespace tethra
