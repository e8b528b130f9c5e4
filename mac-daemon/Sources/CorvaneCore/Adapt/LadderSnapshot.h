#pragma once
// The bitrate ladder's state at one instant with the pressure the engine sees, for the flow log's
// "escada" line; a ladder at rest has no pacing key, so nothing is written then.
#include <cstdint>
#include <optional>
#include <string>

#include "CorvaneCore/Adapt/BitrateLadder.h"

namespace corvane {

struct LadderSnapshot {
  int64_t index = 0;
  int64_t factorPercent = 100;
  std::optional<int64_t> fpsCap;
  bool pressured = false;
  std::string reason;
  std::optional<int64_t> pressureOpenMs;
  std::optional<int64_t> cleanForMs;

  LadderSnapshot() = default;
  LadderSnapshot(const BitrateLadder& ladder, bool pressured, std::string reason, HostClock::time_point at);

  bool isAtRest() const { return index == 0 && !pressureOpenMs && !pressured; }
  std::optional<std::string> pacingKey() const;
  std::string line() const;

  bool operator==(const LadderSnapshot&) const = default;
};

}  // namespace corvane
