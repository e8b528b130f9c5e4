#pragma once
// Who sees the Mac's one pointer: whether a tab's video shows the cursor, and the short passage
// through the floating widget that lets a device's tap reach the window below it.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>

#include "CorvaneCore/HostClock.h"

namespace corvane {

namespace CursorPolicy {

// Only the tab with the cursor focus shows the cursor, never one the assistant holds (its own
// pointer is drawn instead); it shows it unless every viewer watching the tab asked not to see it.
template <class ViewerId>
bool isVisible(int64_t tab, std::optional<int64_t> focused, const std::set<ViewerId>& viewers,
               const std::set<ViewerId>& hiding, bool heldByAgent) {
  if (heldByAgent) return false;
  if (!focused || *focused != tab) return false;
  if (viewers.empty()) return true;
  return std::any_of(viewers.begin(), viewers.end(), [&](const ViewerId& v) { return !hiding.contains(v); });
}

}  // namespace CursorPolicy

// Its instants are of the clock that counts the machine's sleep, so a passage opened before a
// sleep is over after it.
struct MousePassage {
  using Instant = SleepCountingClock::time_point;
  std::optional<Instant> until;  // end of the current passage; absent: never opened

  static constexpr std::chrono::milliseconds span{1500};

  // A tap on a point the widget covers needs a passage, unless it is the assistant's own.
  static bool needed(bool covered, bool isAgent) { return covered && !isAgent; }
  // Open for `span` from `at`; an open passage is never shortened.
  MousePassage opened(Instant at) const {
    const Instant end = at + span;
    return {until && *until > end ? until : end};
  }
  bool isOpen(Instant at) const { return until && at < *until; }
  bool operator==(const MousePassage&) const = default;
};

}  // namespace corvane
