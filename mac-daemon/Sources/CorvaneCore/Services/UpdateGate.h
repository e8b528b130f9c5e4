#pragma once
// Whether the host's updater holds a relaunch back, and why. Relaunching drops
// every device's connection, so an update the host found by itself waits while
// a person uses the Mac; one a device asked for waits only for the assistant,
// for someone else's recent use, or briefly for the asker's own input.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "CorvaneCore/HostClock.h"

namespace corvane {

// What the updater must know to choose the moment of an update.
struct UpdateUsage {
  int64_t connections = 0;  // authenticated connections that are not the assistant's
  bool personDrives = false;
  bool agentTurn = false;
  std::optional<HostClock::time_point> lastPersonInput;
  bool otherPersonDrives = false;  // a person other than the requesters drives
  bool operator==(const UpdateUsage&) const = default;
};

struct UpdateGate {
  static constexpr std::chrono::seconds quietBeforeRelaunch{600};
  static constexpr std::chrono::seconds pauseBeforeRequestedRelaunch{5};
  static constexpr std::chrono::seconds requestedPauseCeiling{120};

  struct Deferral {
    enum class Kind { recentUse, agentTurn, pause };
    Kind kind = Kind::pause;
    int64_t minutes = 0;  // `recentUse` only: whole minutes since the last input, cut toward zero

    static Deferral recentUse(int64_t minutes) { return {Kind::recentUse, minutes}; }
    static Deferral agent() { return {Kind::agentTurn, 0}; }
    static Deferral shortPause() { return {Kind::pause, 0}; }

    // For the host log.
    std::string reason() const;
    bool operator==(const Deferral&) const = default;
  };

  // True when at least one viewer is connected and the update is not showing
  // its own window to the person at the Mac.
  static bool shouldDeferRelaunch(int64_t viewers, bool interactive);
  // An update the host found by itself. None means relaunch now.
  static std::optional<Deferral> deferral(const UpdateUsage& usage, bool interactive, HostClock::time_point now);
  // An update a device asked for, ready to install since `readySince`.
  static std::optional<Deferral> requestedDeferral(const UpdateUsage& usage, HostClock::time_point readySince,
                                                   HostClock::time_point now);
};

}  // namespace corvane
