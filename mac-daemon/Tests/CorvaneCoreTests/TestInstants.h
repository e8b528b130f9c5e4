#pragma once

#include <chrono>

#include "CorvaneCore/HostClock.h"

// The instants the core's timing tests count from: an hour past the clock's
// zero, so that look-backs of up to an hour stay on the clock.
namespace corvane::test {

inline const HostClock::time_point T0 = HostClock::time_point{} + std::chrono::hours(1);
inline HostClock::time_point at(double s) { return T0 + HostClock::fromSeconds(s); }
// The same on the calendar.
inline const HostClock::WallTime wallT0 = HostClock::WallTime{} + std::chrono::hours(1);
inline HostClock::WallTime wallAt(double s) {
  return wallT0 + std::chrono::duration_cast<HostClock::WallTime::duration>(HostClock::fromSeconds(s));
}
// The same instants on the clock that counts the machine's sleep (the goodput estimator's dates).
inline SleepCountingClock::time_point dateAt(double s) {
  return SleepCountingClock::time_point{} + std::chrono::hours(1) + HostClock::fromSeconds(s);
}

}  // namespace corvane::test
