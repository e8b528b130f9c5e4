#include "CorvaneCore/Policies/WindowSettle.h"

#include <cmath>

namespace corvane::WindowSettle {

bool isSettled(const platform::Rect& frame, const std::optional<platform::Rect>& previous,
               const platform::Size& target) {
  // Written as "not within" so that a reading that is not a number never counts.
  if (!(std::abs(frame.width - target.width) < tolerance) || !(std::abs(frame.height - target.height) < tolerance))
    return false;
  if (frame.width == target.width && frame.height == target.height) return true;
  return previous && *previous == frame;
}

platform::Rect fallback(const std::optional<platform::Rect>& last, const platform::Rect& known) {
  return last.value_or(known);
}

Quiet Quiet::noting(const std::optional<platform::Rect>& reading, HostClock::time_point at) const {
  if (!reading || (frame && *frame == *reading)) return *this;
  Quiet next = *this;
  next.frame = reading;
  next.since = at;
  return next;
}

Quiet::Verdict Quiet::verdict(HostClock::time_point at) const {
  const auto elapsed = at - began;
  if (frame && at - since >= still && (*frame != from || elapsed >= grace)) return Verdict::settledAt(*frame);
  if (elapsed >= limit) return Verdict::gaveUpAt(frame);
  return Verdict::keepWaiting();
}

Reshape::Touch Reshape::touching(const std::optional<Reshape>& previous, bool resized) {
  if (!previous) return Touch{Reshape{resized, 1}, true, resized};
  return Touch{Reshape{previous->holds || resized, previous->touches + 1}, false, resized && !previous->holds};
}

}  // namespace corvane::WindowSettle
