#pragma once
// How the assistant and the owner shared the Mac over one turn: how often she
// paused for the owner, how long the owner held the Mac, how many of those
// holds were only a brief bump, and how many of her actions the host refused.
// A plain value; its owner keeps one per turn and logs the summary at the end.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "CorvaneCore/HostClock.h"

namespace corvane {

struct CopilotTally {
  // A hold whose last input of the owner came sooner than this after it began was a bump.
  static constexpr std::chrono::duration<double> bumpSeconds{1.0};

  int64_t pauses = 0;
  int64_t heldSeconds = 0;
  int64_t bumps = 0;
  int64_t refusals = 0;

  CopilotTally paused() const;
  CopilotTally refused() const;
  // The owner's hold that began at `heldSince` ended at `now`; nothing changes without a hold.
  CopilotTally released(std::optional<HostClock::time_point> heldSince,
                        std::optional<HostClock::time_point> lastOwnerInput, HostClock::time_point now) const;
  // The log line of the turn; none when every count is zero.
  std::optional<std::string> summary() const;

  bool operator==(const CopilotTally&) const = default;
};

}  // namespace corvane
