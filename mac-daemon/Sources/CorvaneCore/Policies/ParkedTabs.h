#pragma once
// Tabs kept for a device whose connection went away, so that it finds them again when it comes back,
// and the zoom steps taken from their windows meanwhile. Lives in memory only: parked tabs do not
// outlive the engine.
#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace corvane {

struct ParkedTabs {
  struct Group {
    std::set<int64_t> tabs;
    // When tabs were last parked into the group; each parking restarts the wait for all of them.
    HostClock::time_point since{};
    friend bool operator==(const Group&, const Group&) = default;
  };
  struct Departing {
    int64_t id = 0;
    bool floatingPrompt = false;
  };
  struct Split {
    std::vector<int64_t> park;
    std::vector<int64_t> close;
  };
  struct Claim;

  // A group at least this old has expired: its tabs are closed.
  static constexpr std::chrono::seconds lifetime{14400};
  // A group at least this old has its tabs' zoom due to be undone.
  static constexpr std::chrono::seconds zoomGrace{180};

  std::map<std::string, Group> groups;
  // Tab id to the zoom steps undone on its window; 0 means handled with nothing to give back.
  std::map<int64_t, int64_t> zoomTaken;

  // A departing device's tabs: its floating prompts close when the departing connection is a pane,
  // everything else is parked; input order kept.
  static Split split(std::span<const Departing> tabs, bool fromPane);

  ParkedTabs parking(std::span<const int64_t> tabs, const std::string& device, HostClock::time_point at) const;
  // Hands a returning device its group: the rest, its tabs ascending, and their zoom entries.
  Claim claiming(const std::string& device) const;
  // Tabs of groups parked at least zoomGrace ago whose zoom was not yet handled, ascending.
  std::vector<int64_t> zoomDue(HostClock::time_point now) const;
  ParkedTabs notingZoomTaken(int64_t steps, int64_t tab) const;
  // Tabs of groups parked at least lifetime ago, each group's ascending.
  std::vector<int64_t> expired(HostClock::time_point now) const;
  ParkedTabs dropping(std::span<const int64_t> tabs) const;
  std::set<int64_t> all() const;
  // Only the groups count; leftover zoom entries do not.
  bool isEmpty() const { return groups.empty(); }

  friend bool operator==(const ParkedTabs&, const ParkedTabs&) = default;
};

struct ParkedTabs::Claim {
  ParkedTabs parked;
  std::vector<int64_t> tabs;
  std::map<int64_t, int64_t> zoomTaken;
};

}  // namespace corvane
