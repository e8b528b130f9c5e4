#include "CorvaneCore/HostClock.h"

#include <time.h>

#include <atomic>
#include <cmath>

namespace corvane {
namespace {
// Virtual time as nanoseconds since the clock's epoch; the flag says which clock rules.
std::atomic<bool> gVirtual{false};
std::atomic<int64_t> gVirtualNow{0};
std::atomic<int64_t> gWallAtStart{0};     // system_clock ticks (ns) at virtual start
std::atomic<int64_t> gVirtualStart{0};
std::atomic<int64_t> gVirtualSlept{0};    // ns the machine slept in virtual time
}  // namespace

HostClock::time_point HostClock::now() noexcept {
  if (gVirtual.load(std::memory_order_acquire)) {
    return time_point(duration(gVirtualNow.load(std::memory_order_acquire)));
  }
  auto d = std::chrono::steady_clock::now().time_since_epoch();
  return time_point(std::chrono::duration_cast<duration>(d));
}

HostClock::WallTime HostClock::wallNow() noexcept {
  if (gVirtual.load(std::memory_order_acquire)) {
    int64_t elapsed = gVirtualNow.load() - gVirtualStart.load() + gVirtualSlept.load();
    auto ns = std::chrono::nanoseconds(gWallAtStart.load() + elapsed);
    return WallTime(std::chrono::duration_cast<WallTime::duration>(ns));
  }
  return std::chrono::system_clock::now();
}

void HostClock::useVirtualTime(time_point start, WallTime wallStart) noexcept {
  int64_t s = start.time_since_epoch().count();
  gVirtualStart.store(s);
  gVirtualNow.store(s);
  gVirtualSlept.store(0);
  gWallAtStart.store(std::chrono::duration_cast<std::chrono::nanoseconds>(wallStart.time_since_epoch()).count());
  gVirtual.store(true, std::memory_order_release);
}

void HostClock::useVirtualTime() noexcept {
  // 2026-01-01 00:00:00 UTC and an uptime of 1000 s: fixed so that runs repeat.
  useVirtualTime(time_point(std::chrono::seconds(1000)),
                 WallTime(std::chrono::seconds(1767225600)));
}

void HostClock::useRealTime() noexcept { gVirtual.store(false, std::memory_order_release); }

bool HostClock::isVirtual() noexcept { return gVirtual.load(std::memory_order_acquire); }

void HostClock::advanceTo(time_point t) noexcept {
  if (!isVirtual()) return;
  int64_t target = t.time_since_epoch().count();
  int64_t cur = gVirtualNow.load();
  while (target > cur && !gVirtualNow.compare_exchange_weak(cur, target)) {
  }
}

void HostClock::advanceBy(duration d) noexcept { advanceTo(now() + d); }

SleepCountingClock::time_point SleepCountingClock::now() noexcept {
  if (HostClock::isVirtual())
    return time_point(HostClock::now().time_since_epoch() + duration(gVirtualSlept.load(std::memory_order_acquire)));
  timespec t{};
  ::clock_gettime(CLOCK_BOOTTIME, &t);
  return time_point(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
}

void SleepCountingClock::addVirtualSleep(duration d) noexcept {
  if (!HostClock::isVirtual() || d <= duration::zero()) return;
  gVirtualSlept.fetch_add(d.count(), std::memory_order_acq_rel);
}

double referenceSeconds(HostClock::WallTime t) noexcept {
  double unix = std::chrono::duration<double>(t.time_since_epoch()).count();
  return unix - static_cast<double>(kReferenceEpochUnix);
}

HostClock::WallTime fromReferenceSeconds(double s) noexcept {
  double unix = s + static_cast<double>(kReferenceEpochUnix);
  if (!std::isfinite(unix)) unix = static_cast<double>(kReferenceEpochUnix);
  // Keep within what nanosecond calendar time can hold (about 1678..2261).
  constexpr double kLimit = 9.2e9;
  if (unix > kLimit) unix = kLimit;
  if (unix < -kLimit) unix = -kLimit;
  auto d = std::chrono::duration<double>(unix);
  return HostClock::WallTime(std::chrono::duration_cast<HostClock::WallTime::duration>(d));
}

}  // namespace corvane
