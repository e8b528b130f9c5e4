#pragma once
// Small clockless values of the device's video path: the keyframe request
// throttle, the cadence of presented frames and the extra delay of arriving
// frames. Their owners keep them behind their own locks and hand them times.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace tethra {

// At most one keyframe request every half second.
struct KeyframeThrottle {
  static constexpr std::chrono::milliseconds minimumInterval{500};
  std::optional<corvane::HostClock::time_point> lastRequest;

  // A throttle that records `now` when a request may go now; nothing when it
  // is too soon (a clock that moved back counts as too soon).
  std::optional<KeyframeThrottle> requesting(corvane::HostClock::time_point now) const;
  bool operator==(const KeyframeThrottle&) const = default;
};

struct CadenceSummary {
  int64_t count = 0;
  int64_t p50Ms = 0;
  int64_t p95Ms = 0;
  int64_t maxMs = 0;
  bool operator==(const CadenceSummary&) const = default;
  static std::string text(const std::optional<CadenceSummary>& summary);
};

// Intervals between presentation times of decoded frames.
struct FrameCadence {
  static constexpr std::size_t sampleLimit = 2048;
  std::optional<double> lastPresentedMs;
  std::vector<double> intervalsMs;
  int64_t count = 0;
  double maxMs = 0;

  void present(double atMs);
  FrameCadence restarted() const;       // keeps the last time, drops the statistics
  FrameCadence forgettingLast() const;  // keeps the statistics, the next frame starts a new run
  std::optional<CadenceSummary> summary() const;
  bool operator==(const FrameCadence&) const = default;
};

// The growth of each frame's one-way trip against the frame before it.
struct ArrivalDelay {
  int64_t frames = 0;
  int64_t over250 = 0;
  int64_t over1s = 0;
  int64_t worstMs = 0;
  struct Last {
    uint32_t sentMs = 0;
    corvane::HostClock::time_point arrivedAt;
  };
  std::optional<Last> last;

  // The frame's extra delay in whole milliseconds, 0 or more. The send time is
  // a 32-bit counter, so the send gap is taken modulo 2^32.
  int64_t arrived(uint32_t sentMs, corvane::HostClock::time_point arrivedAt);
  std::string line() const;
};

// Sorted nearest rank on n − 1 (no interpolation); nothing for no samples.
std::optional<double> rankOf(std::vector<double> samples, double q);

}  // namespace tethra
