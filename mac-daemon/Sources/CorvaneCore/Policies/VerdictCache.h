#pragma once
// When a window's cached kind reading may be reused, and when a slow reader may read it again.
#include <chrono>
#include <optional>
#include <string_view>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Policies/WindowKind.h"
#include "CorvaneCore/Geometry.h"

namespace corvane {

struct VerdictCache {
  // A window whose reading was slow is not read again within this time.
  static constexpr std::chrono::seconds backoff{5};

  // A cached tab is never stale; a cached dialog or tool is stale once its frame (exactly) or, with the
  // same frame, its title changed.
  static bool isStale(WindowKind cachedKind, const platform::Rect& cachedFrame,
                      std::optional<std::string_view> cachedTitle, const platform::Rect& frame,
                      std::optional<std::string_view> title);
  static bool isSlow(bool failed, std::chrono::duration<double> elapsed, std::chrono::duration<double> limit) {
    return failed || elapsed >= limit;
  }
  static bool readsAgain(std::optional<HostClock::time_point> slowAt, HostClock::time_point now) {
    return !slowAt || now - *slowAt >= backoff;
  }
  // The fresh reading when there is one, else the one shown before.
  template <class T>
  static std::optional<T> judged(std::optional<T> fresh, std::optional<T> shownBefore) {
    return fresh ? fresh : shownBefore;
  }
};

}  // namespace corvane
