#pragma once
// One viewer's cap on the video bitrate, derived from its frame acknowledgements.
//
// Late acknowledgements under load step the cap down to 85 % of the goodput of the
// link's current busy stretch; the cap then holds for 5 s, rises once per whole
// second, is restored when the spike proves short (to its value before the episode), and is released
// when it reaches the caller's ceiling. The estimator is a plain value: every operation takes `now`
// and returns the next value.
//
// Its instants are dates on the clock that counts the machine's sleep: a sleep between two
// acknowledgements, or between a pressure step and a relaxing call, is time gone by for the hold,
// the rises and the 2-s window.
//
// It runs under the viewer server's lock on every acknowledgement, so the hot
// operations are linear in the kept acknowledgements (those of the last 2 s) and,
// when called on an rvalue (`est = std::move(est).recording(...)`), reuse the
// acknowledgement buffer instead of allocating.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Measure/TrailingList.h"

namespace corvane {

struct GoodputEstimator {
  using time_point = SleepCountingClock::time_point;

  struct Ack {
    time_point at;
    int64_t bytes = 0;
    bool delayed = false;
    time_point sentAt;
    bool drained = false;
    bool operator==(const Ack&) const = default;
  };

  // The acknowledgements of the last 2 s, oldest first.
  using AckList = TrailingList<Ack>;

  struct Restore {
    std::optional<int64_t> previousCap;
    time_point openedAt;
    int settledAcks = 0;
    std::optional<time_point> restoredAt;
    bool failed = false;
    bool canRestore() const { return !failed && !restoredAt; }
    bool operator==(const Restore&) const = default;
  };

  AckList acks;
  std::optional<int64_t> cap;
  std::optional<time_point> lastPressureAt;
  std::optional<time_point> lastRiseAt;
  std::optional<Restore> restore;
  bool warming = false;
  std::optional<int64_t> peak;

  static constexpr double window = 2.0;
  static constexpr int minimumDelayedAcks = 3;
  static constexpr int64_t minimumWindowBytes = 32'000;
  static constexpr double minimumBusySpan = 0.5;
  static constexpr double idleGap = 0.1;
  static constexpr double safety = 0.85;
  static constexpr int64_t floor = 250'000;
  static constexpr int64_t startCap = 8'000'000;
  static constexpr double holdAfterPressure = 5.0;
  static constexpr double warmRisePerSecond = 1.5;
  static constexpr double risePerSecond = 1.1;
  static constexpr double proofOfUse = 0.7;
  static constexpr double restoreHeadroom = 1.25;
  static constexpr int restoreAfterAcks = 2;
  static constexpr double spikeWindow = 5.0;
  static constexpr double restoreGuard = 5.0;

  // A fresh estimator: cap 8,000,000, the hold already over, warming.
  static GoodputEstimator starting(time_point at);

  // Folds in one acknowledgement: `bytes` newly acknowledged, `delayed` late under
  // load, `settled` a normal round trip, `sentAt` the frame's send time (defaults
  // to `at`), `drained` nothing left unacknowledged after it.
  GoodputEstimator recording(int64_t bytes, bool delayed, bool settled, time_point at,
                             std::optional<time_point> sentAt, bool drained) const&;
  GoodputEstimator recording(int64_t bytes, bool delayed, bool settled, time_point at,
                             std::optional<time_point> sentAt, bool drained) &&;

  // One relaxing step towards `ceiling` (bits per second).
  GoodputEstimator relaxing(time_point at, int64_t ceiling) const&;
  GoodputEstimator relaxing(time_point at, int64_t ceiling) &&;

  // Goodput of the current busy stretch, bits per second; nothing when the stretch
  // does not allow a measurement.
  std::optional<int64_t> measuredGoodput(time_point at) const;

  int64_t bitrate(int64_t budget) const { return cap ? std::min(*cap, budget) : budget; }
  bool isCapping() const { return cap.has_value(); }

  bool operator==(const GoodputEstimator&) const = default;

 private:
  void record(int64_t bytes, bool delayed, bool settled, time_point at, std::optional<time_point> sentAt,
              bool drained);
  void relax(time_point at, int64_t ceiling);
  void release();
  Restore episodeForLowering(time_point at) const;
  bool isProven(time_point at, int64_t cap) const;
};

}  // namespace corvane
