#pragma once
// How often and how lately the owner opened each app, with a 14-day decay,
// and the ranking that turns those counts into the apps a widget offers. The
// caller keeps the usage map; nothing here stores it.
#include <boost/json/object.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace tethra {

struct AppUse {
  using Time = corvane::HostClock::WallTime;
  // The weight of the uses halves every 14 days.
  static constexpr std::chrono::seconds halfLife{1'209'600};

  int64_t count = 0;
  Time last{};
  std::string name;

  // count × 2^(−age / halfLife); a use recorded after `at` counts as just now.
  double score(Time at) const;

  // {"count", "last" (seconds since 1 January 2001), "name"}.
  boost::json::object json() const;
  static std::optional<AppUse> from(const boost::json::object& object);
  friend bool operator==(const AppUse&, const AppUse&) = default;
};

// Bundle identifier to its use.
using UsageMap = std::map<std::string, AppUse, std::less<>>;

namespace AppUsage {
// The map with one more use of the app: its count raised (1 when new), its
// latest use and display name replaced. Nothing is ever aged out.
UsageMap recording(std::string_view bundleId, std::string_view name, UsageMap usage, AppUse::Time at);
// Used apps by score (ties by bundle identifier, ascending), then the
// fallback apps not used yet in their own order; at most `limit`.
std::vector<std::string> ranked(const UsageMap& usage, const std::vector<std::string>& fallback, AppUse::Time at,
                                std::size_t limit);
}  // namespace AppUsage

}  // namespace tethra
