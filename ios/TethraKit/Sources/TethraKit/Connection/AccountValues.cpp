#include "TethraKit/Connection/AccountValues.h"

#include <cmath>

#include "TethraKit/BuildSettings.h"
#include "TethraKit/Connection/TailscaleAdvice.h"

namespace tethra {

namespace {
struct ChoiceSlot {
  std::mutex lock;
  ConnectionChoice choice;
  static ChoiceSlot& shared() {
    static ChoiceSlot slot;
    return slot;
  }
};
}  // namespace

std::string_view ConnectionChoice::title() const {
  switch (kind) {
    case Kind::automatic: return "Automatic";
    case Kind::vornTunnel: return "Wendrel Relay";
    case Kind::tailscale: return "Tailscale";
  }
  return "Automatic";
}

std::vector<std::string> ConnectionChoice::hosts(const std::vector<std::string>& addresses, ConnectionChoice choice) {
  if (choice.kind != Kind::vornTunnel) return addresses;
  std::vector<std::string> kept;
  for (const auto& a : addresses)
    if (!TailscaleAdvice::isTailscale(a)) kept.push_back(a);
  return kept.empty() ? addresses : kept;
}

ConnectionChoice ConnectionChoice::current() {
  auto& slot = ChoiceSlot::shared();
  std::lock_guard guard(slot.lock);
  return slot.choice;
}

void ConnectionChoice::setCurrent(ConnectionChoice choice) {
  auto& slot = ChoiceSlot::shared();
  std::lock_guard guard(slot.lock);
  slot.choice = choice;
}

std::string ConnectionNote::arrival(std::string_view text, std::optional<corvane::HostClock::time_point> offlineSince,
                                    corvane::HostClock::time_point now) {
  if (!offlineSince) return std::string(text);
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *offlineSince).count();
  return std::string(text) + " \u00b7 depois de " + std::to_string(seconds) + " s sem conex\u00e3o";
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

InternetPath& InternetPath::shared() {
  static InternetPath path;
  return path;
}

bool InternetPath::online() const {
  std::lock_guard guard(lock_);
  return online_;
}

void InternetPath::setOnline(bool online) {
  std::lock_guard guard(lock_);
  online_ = online;
}

std::string_view PushEnvironment::current() { return BuildSettings::pushEnvironment; }

}  // namespace tethra
