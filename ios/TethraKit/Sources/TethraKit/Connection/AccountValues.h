#pragma once
// The values of the saved-Mac and recovery side that the connection code
// reads: the user's route choice, arrival notes, the reachability verdict with
// its signals, the rescue agent's answers, the device's internet path and the
// push environment of this build.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Link/DeviceNetwork.h"

namespace tethra {

using corvane::DeviceNetwork;

// The user's route choice; automatic unless the app sets another.
struct ConnectionChoice {
  enum class Kind { automatic, vornTunnel, tailscale };
  Kind kind = Kind::automatic;

  std::string_view title() const;  // "Automatic", "Wendrel Relay", "Tailscale"
  // vornTunnel drops the Tailscale addresses, unless none would be left.
  static std::vector<std::string> hosts(const std::vector<std::string>& addresses, ConnectionChoice choice);
  // The process-wide choice the app sets.
  static ConnectionChoice current();
  static void setCurrent(ConnectionChoice choice);

  friend bool operator==(const ConnectionChoice&, const ConnectionChoice&) = default;
};

namespace ConnectionNote {
// The text unchanged, or the text + " · depois de " + whole seconds + " s sem conexão".
std::string arrival(std::string_view text, std::optional<corvane::HostClock::time_point> offlineSince,
                    corvane::HostClock::time_point now);
}  // namespace ConnectionNote

// The reachability verdict of a Mac.
enum class MacReachability { connecting, connected, unreachable, macOffline, phoneOffline, pairingProblem, macSetUpAgain };

namespace MacReachabilities {
inline constexpr int roundsBeforeOffline = 3;
inline constexpr std::chrono::seconds cloudSilenceBeforeOffline{180};
inline constexpr std::chrono::seconds settledRetryCeiling{30};

struct Signals {
  bool isConnected = false;
  bool isPhoneOnline = true;
  int64_t failedRounds = 0;
  bool lastRoundRefused = false;
  std::optional<bool> reachedRelay;
  std::optional<corvane::HostClock::WallTime> macSeenAt;
  bool macSetUpAgain = false;
  friend bool operator==(const Signals&, const Signals&) = default;
};

MacReachability verdict(const Signals& signals, corvane::HostClock::WallTime now);
std::chrono::seconds retryCeiling(MacReachability r);
bool keepsTrying(MacReachability r);
// "token inválido", "device_not_trusted" or "role_not_allowed", exactly.
bool isHostRefusal(const std::optional<std::string>& message);
bool isRefusalFromTheMac(bool refused, std::optional<bool> reachedRelay);
bool restartsRetries(const std::optional<DeviceNetwork>& from, const DeviceNetwork& to);
}  // namespace MacReachabilities

// The rescue agent's answer to a host restart.
struct RescueOutcome {
  enum class Kind { tooSoon, refused, restarting, failed, unreachable };
  Kind kind = Kind::unreachable;
  int64_t seconds = 0;  // tooSoon
  std::string reason;   // refused

  static RescueOutcome tooSoon(int64_t s) { return {Kind::tooSoon, s, {}}; }
  static RescueOutcome refused(std::string r) { return {Kind::refused, 0, std::move(r)}; }
  static RescueOutcome restarting() { return {Kind::restarting, 0, {}}; }
  static RescueOutcome failed() { return {Kind::failed, 0, {}}; }
  static RescueOutcome unreachable() { return {Kind::unreachable, 0, {}}; }
  friend bool operator==(const RescueOutcome&, const RescueOutcome&) = default;
};

// The device's internet path: true until a path watch reports otherwise.
class InternetPath {
 public:
  static InternetPath& shared();
  bool online() const;
  void setOnline(bool online);

 private:
  mutable std::mutex lock_;
  bool online_ = true;
};

namespace PushEnvironment {
// "production" or "sandbox": a setting of this build.
std::string_view current();
}  // namespace PushEnvironment

}  // namespace tethra
