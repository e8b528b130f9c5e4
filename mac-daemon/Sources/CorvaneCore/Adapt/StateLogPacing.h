#pragma once
// Pacing of repeated work. `StateLogPacing`: a named state line is written at once when its key
// changes, then repeated only while someone watches, densely for a while after the change and as
// a heartbeat after that. `TrailingThrottle`: an action at most once per interval, with one
// trailing call for offers made too soon.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "CorvaneCore/HostClock.h"

namespace corvane {

struct StateLogPacing {
  struct Mark {
    std::string key;
    HostClock::time_point changedAt{};
    HostClock::time_point loggedAt{};
    bool operator==(const Mark&) const = default;
  };

  std::map<std::string, Mark, std::less<>> marks;

  static constexpr double heartbeat = 10;
  static constexpr double denseInterval = 1;
  static constexpr double tickSlack = 0.5;

  // The next pacing and whether the slot's line is due now.
  std::pair<StateLogPacing, bool> pacing(std::string_view slot, std::optional<std::string_view> key, bool isWatched,
                                         double denseFor, HostClock::time_point at) const&;
  std::pair<StateLogPacing, bool> pacing(std::string_view slot, std::optional<std::string_view> key, bool isWatched,
                                         double denseFor, HostClock::time_point at) &&;

  bool operator==(const StateLogPacing&) const = default;

 private:
  bool pace(std::string_view slot, std::optional<std::string_view> key, bool isWatched, double denseFor,
            HostClock::time_point at);
};

struct TrailingThrottle {
  struct Decision {
    enum Kind : uint8_t { later, now, alreadyPending };
    Kind kind = now;
    double delay = 0;  // seconds; only for `later`
    bool operator==(const Decision&) const = default;
  };

  double interval = 1;
  std::optional<HostClock::time_point> lastAt;
  bool isPending = false;

  std::pair<TrailingThrottle, Decision> offering(HostClock::time_point at) const;
  TrailingThrottle firing(HostClock::time_point at) const { return {interval, at, false}; }

  bool operator==(const TrailingThrottle&) const = default;
};

}  // namespace corvane
