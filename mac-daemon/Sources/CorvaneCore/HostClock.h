#pragma once
// The one clock of the host. Product code reads time only through HostClock:
// `now()` is monotonic, `wallNow()` is the calendar time. Tests install virtual
// time, which both clocks then follow, so waits of hours run in milliseconds.
#include <chrono>
#include <cstdint>

namespace corvane {

struct HostClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<HostClock, duration>;
  static constexpr bool is_steady = true;

  using WallTime = std::chrono::system_clock::time_point;

  // Monotonic time: the virtual time when installed, else the system's steady clock.
  static time_point now() noexcept;
  // Calendar time: in virtual mode it advances together with now().
  static WallTime wallNow() noexcept;

  // Switches both clocks to virtual time, starting at `start` (monotonic) and `wallStart`.
  static void useVirtualTime(time_point start, WallTime wallStart) noexcept;
  static void useVirtualTime() noexcept;  // a fixed, arbitrary start
  static void useRealTime() noexcept;
  static bool isVirtual() noexcept;
  // Moves virtual time forward to `t`; never backward. No effect in real mode.
  static void advanceTo(time_point t) noexcept;
  static void advanceBy(duration d) noexcept;

  // Seconds as a double, the unit of durations in the wire and the log.
  static double seconds(duration d) noexcept { return std::chrono::duration<double>(d).count(); }
  static duration fromSeconds(double s) noexcept {
    return std::chrono::duration_cast<duration>(std::chrono::duration<double>(s));
  }
};

// A monotonic clock that keeps counting while the machine sleeps
// (CLOCK_BOOTTIME), for spacing and holds meant to end on time after a
// suspend; HostClock::now() stops while the machine sleeps. In virtual time it
// reads HostClock::now() plus every virtual sleep of the machine.
struct SleepCountingClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<SleepCountingClock, duration>;
  static constexpr bool is_steady = true;

  static time_point now() noexcept;
  // Virtual time only: the machine slept for `d`. This clock and the calendar
  // move on by `d`; HostClock::now() does not. No effect in real mode.
  static void addVirtualSleep(duration d) noexcept;
};

// Seconds since 2001-01-01 00:00:00 UTC, the epoch used by stored files.
double referenceSeconds(HostClock::WallTime t) noexcept;
HostClock::WallTime fromReferenceSeconds(double s) noexcept;
// Unix seconds of the 2001 reference epoch.
inline constexpr int64_t kReferenceEpochUnix = 978307200;

}  // namespace corvane
