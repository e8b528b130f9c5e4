#pragma once
// Instants for the measurement tests: seconds after a fixed origin.
#include "CorvaneCore/HostClock.h"

namespace corvane::measure_test {

inline HostClock::time_point T(double seconds) {
  // Rounded to whole nanoseconds so that decimal instants subtract exactly.
  return HostClock::time_point{} + std::chrono::hours(1000) +
         std::chrono::round<HostClock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace corvane::measure_test
