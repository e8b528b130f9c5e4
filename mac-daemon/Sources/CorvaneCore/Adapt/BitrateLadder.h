#pragma once
// Seven rungs that scale a stream's maximum bitrate: one rung down per second of continuous
// pressure, one up per 5 s of clean time, and after a short pressure episode a jump straight back
// to the rung it started from once the link has been clean for 1 s (a restore). Renewed pressure
// of 0.3 s or more within 5 s of a restore fails it: back to where it jumped from.
#include <array>
#include <cstdint>
#include <optional>

#include "CorvaneCore/HostClock.h"

namespace corvane {

struct BitrateLadder {
  using time_point = HostClock::time_point;

  struct Restore {
    int64_t index = 0;  // the rung the episode started from
    int64_t low = 0;    // the rung a restore jumped from
    time_point openedAt{};
    std::optional<time_point> restoredAt;
    bool failed = false;
    bool operator==(const Restore&) const = default;
  };

  static constexpr std::array<double, 7> steps{1.0, 0.75, 0.5, 0.3, 0.19, 0.12, 0.08};
  static constexpr double stepDownAfter = 1;
  static constexpr double stepUpAfter = 5;
  static constexpr double spikeTolerance = 0.3;
  static constexpr double restoreAfter = 1;
  static constexpr double restoreGuard = 5;
  static constexpr double spikeWindow = 5;
  static constexpr double halfRateBelow = 0.5;
  static constexpr double thirdRateBelow = 0.3;
  static constexpr int64_t lastIndex = 6;

  BitrateLadder() = default;
  BitrateLadder(int64_t maximum, int64_t index, std::optional<time_point> pressureSince,
                std::optional<time_point> cleanSince, std::optional<Restore> restore);

  int64_t maximum() const { return maximum_; }
  int64_t index() const { return index_; }
  std::optional<time_point> pressureSince() const { return pressureSince_; }
  std::optional<time_point> cleanSince() const { return cleanSince_; }
  const std::optional<Restore>& restore() const { return restore_; }

  double factor() const { return steps[static_cast<std::size_t>(index_)]; }
  int64_t bitrate() const { return static_cast<int64_t>(static_cast<double>(maximum_) * factor()); }
  std::optional<int> fpsCap() const;

  BitrateLadder observing(bool pressure, time_point at) const;
  // The blind hold: the same rung and episode with both timers cleared.
  BitrateLadder holding() const { return BitrateLadder(maximum_, index_, std::nullopt, std::nullopt, restore_); }

  bool operator==(const BitrateLadder&) const = default;

 private:
  Restore openEpisode(time_point at) const;
  BitrateLadder observingPressure(time_point at) const;
  BitrateLadder observingClean(time_point at) const;
  BitrateLadder settlingRestore(time_point at) const;

  int64_t maximum_ = 0;
  int64_t index_ = 0;
  std::optional<time_point> pressureSince_;
  std::optional<time_point> cleanSince_;
  std::optional<Restore> restore_;
};

}  // namespace corvane
