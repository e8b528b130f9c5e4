#include "TethraKit/Connection/ReachabilityText.h"

#include <cmath>

#include "CorvaneCore/JsonRead.h"
#include "TethraKit/Connection/TailscaleAdvice.h"

namespace tethra {

namespace {

// The Mac's name, and whether it is the default ("your Mac").
std::pair<std::string, bool> reachMacName(const std::optional<std::string>& mac) {
  if (mac) {
    std::string_view t = corvane::jr::trimmed(*mac);
    if (!t.empty()) return {std::string(t), false};
  }
  return {"your Mac", true};
}

std::string reachMacAtStart(const std::optional<std::string>& mac) {
  auto [name, isDefault] = reachMacName(mac);
  return isDefault ? "Your Mac" : name;
}

std::string reachDevice(std::string_view device) {
  if (device.rfind("this ", 0) == 0) return std::string(device);
  return "this " + std::string(device);
}

std::string reachDeviceAtStart(std::string_view device) {
  std::string d = reachDevice(device);
  if (!d.empty() && d[0] >= 'a' && d[0] <= 'z') d[0] = static_cast<char>(d[0] - 'a' + 'A');
  return d;
}

}  // namespace

std::string ReachabilityText::headline(MacReachability r, const std::optional<std::string>& mac,
                                       std::string_view device) {
  switch (r) {
    case MacReachability::connecting: return "Connecting to " + reachMacName(mac).first + "\u2026";
    case MacReachability::connected: return std::string(connected);
    case MacReachability::unreachable: return "Can't reach " + reachMacName(mac).first;
    case MacReachability::macOffline: return reachMacAtStart(mac) + " is offline";
    case MacReachability::phoneOffline: return reachDeviceAtStart(device) + " has no internet";
    case MacReachability::pairingProblem: return "Pairing problem \u2014 pair " + reachDevice(device) + " again";
    case MacReachability::macSetUpAgain: return reachMacAtStart(mac) + " was set up again";
  }
  return {};
}

std::string ReachabilityText::statusLine(MacReachability r, std::optional<MirrorPath> path, std::string_view device) {
  switch (r) {
    case MacReachability::connecting: return "Connecting\u2026";
    case MacReachability::connected:
      if (!path) return std::string(connected);
      return "Connected via " + std::string(MirrorPaths::title(*path));
    case MacReachability::unreachable: return "Not reachable right now";
    case MacReachability::macOffline: return "Offline";
    case MacReachability::phoneOffline:
    case MacReachability::pairingProblem: return headline(r, std::nullopt, device);
    case MacReachability::macSetUpAgain: return "Set up again \u2014 pair it again";
  }
  return {};
}

std::string ReachabilityText::placeholder(MacReachability r, const std::optional<std::string>& mac,
                                          std::string_view device) {
  if (r == MacReachability::connected) return "Waiting for the screen\u2026";
  return headline(r, mac, device);
}

std::vector<std::string> PathUpgrade::homeHosts(std::optional<MirrorPath> path, const DeviceNetwork& network,
                                                const std::vector<std::string>& hosts) {
  if (!path || *path == MirrorPath::localNetwork) return {};
  if (network.interface != DeviceNetwork::Interface::wifi && network.interface != DeviceNetwork::Interface::wired)
    return {};
  std::vector<std::string> out;
  for (const auto& h : hosts)
    if (!TailscaleAdvice::isTailscale(h)) out.push_back(h);
  return out;
}

std::chrono::duration<double> ReconnectBackoff::delay(std::chrono::duration<double> limit) const {
  if (attempt == 0) return std::chrono::duration<double>(0);
  // Past 2^30 the product is far above any ceiling; stop doubling there.
  double factor = std::ldexp(1.0, static_cast<int>(std::min<int64_t>(attempt - 1, 30)));
  auto d = secondDelay * factor;
  return d < limit ? d : limit;
}

void ProbeOutcome::wait(std::function<void(bool)> continuation) {
  std::optional<bool> ready;
  {
    std::lock_guard guard(lock_);
    if (finished_ || continuation_) return;
    if (early_) {
      ready = early_;
      finished_ = true;
    } else {
      continuation_ = std::move(continuation);
    }
  }
  if (ready) continuation(*ready);
}

void ProbeOutcome::answer(bool reached) {
  std::function<void(bool)> resume;
  {
    std::lock_guard guard(lock_);
    if (finished_ || early_) return;
    if (!continuation_) {
      early_ = reached;
      return;
    }
    finished_ = true;
    resume = std::move(continuation_);
    continuation_ = nullptr;
  }
  resume(reached);
}

}  // namespace tethra
