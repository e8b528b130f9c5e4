#pragma once
// What a viewer cancelled in the last 30 seconds: a launch (keyed by bundle id) or the opening of a
// window as a tab (keyed by `openKey`). The window that shows up later is then not made a tab.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "CorvaneCore/HostClock.h"

namespace corvane {

struct CancelledLaunches {
  struct Consumed;
  // A mark counts while strictly younger than this; older marks are dropped on every change.
  static constexpr std::chrono::seconds lifetime{30};

  std::map<std::string, HostClock::time_point> marks;

  // The key of a cancelled tab opening: the decimal window id, "#", and the viewer's id (the roster's
  // counter, stable for the connection's life).
  static std::string openKey(int64_t windowId, uint64_t viewerId);

  CancelledLaunches marking(const std::string& key, HostClock::time_point now) const;
  bool isCancelled(const std::string& key, HostClock::time_point now) const;
  CancelledLaunches clearing(const std::string& key, HostClock::time_point now) const;
  // The check and the removal in one step.
  Consumed consuming(const std::string& key, HostClock::time_point now) const;

  friend bool operator==(const CancelledLaunches&, const CancelledLaunches&) = default;

 private:
  CancelledLaunches pruned(HostClock::time_point now) const;
};

struct CancelledLaunches::Consumed {
  bool cancelled = false;
  CancelledLaunches rest;
};

}  // namespace corvane
