#pragma once
// One menu pick relayed from a device, kept while the host waits for the window it opens, and the rule
// that tells whether a window that shows up belongs to it.
#include <chrono>
#include <cstdint>
#include <set>

#include "CorvaneCore/HostClock.h"

namespace corvane {

struct MenuFollow {
  // A window of the menu's own app, or another app starting, counts only this long after the pick.
  static constexpr std::chrono::seconds startsWithin{3};
  // A window of an app the pick started counts this long after the pick (a launch takes longer).
  static constexpr std::chrono::seconds windowWithin{18};

  int64_t menuPid = 0;
  // Windows already on screen at the pick.
  std::set<int64_t> before;
  HostClock::time_point armedAt{};
  // Other apps that started or came forward because of the pick.
  std::set<int64_t> started;

  HostClock::time_point windowDeadline() const { return armedAt + windowWithin; }
  bool followsMenuApp(HostClock::time_point now) const { return now < armedAt + startsWithin; }
  // Whether an app that started or came forward counts as started by the pick: never the menu's own
  // app, each app once, and only within startsWithin.
  bool counts(int64_t pid, HostClock::time_point now) const;
  MenuFollow adding(int64_t pid) const;
  // Whether a window belongs to the pick: tabbable, and a new window of the menu's app within
  // startsWithin or a window of an app it started within windowWithin.
  bool takes(int64_t window, int64_t pid, bool tabbable, HostClock::time_point now) const;

  friend bool operator==(const MenuFollow&, const MenuFollow&) = default;
};

}  // namespace corvane
