#pragma once
// Whether the assistant works normally or in free mode until a given instant:
// its bounds, its file "agent-mode.json" and its wire form.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/HostClock.h"

namespace corvane {

struct AgentMode {
  static constexpr int64_t defaultMinutes = 30;
  static constexpr int64_t maxMinutes = 480;
  static constexpr std::string_view fileName = "agent-mode.json";

  std::optional<HostClock::WallTime> freeUntil;  // absent: normal

  static AgentMode normal() { return {}; }
  // Free from `from` for the minutes given, bounded to 1..480, the end floored to a whole second.
  static AgentMode free(int64_t minutes, HostClock::WallTime from);

  // Free only while `freeUntil` is strictly later than `t`.
  bool isFree(HostClock::WallTime t) const { return freeUntil && *freeUntil > t; }
  // "free" or "normal", and the end as ISO 8601 while free, on the host clock's wall time.
  std::string wireText() const;
  std::optional<std::string> wireExpiry() const;

  // Writes the file in one step, owner-only from its first byte, creating its folder (0700).
  // The error's description on failure.
  std::optional<std::string> save(const std::filesystem::path& file) const;
  // The saved mode while it is still free at `now`; normal for anything else. Never fails.
  static AgentMode load(const std::filesystem::path& file, HostClock::WallTime now);

  bool operator==(const AgentMode&) const = default;
};

}  // namespace corvane
