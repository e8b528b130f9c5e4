#include <gtest/gtest.h>

#include <cmath>

#include "CorvaneCore/Measure/GoodputChange.h"
#include "CorvaneCore/Measure/GoodputEstimator.h"
#include "MeasureTestTime.h"

using namespace corvane;
using corvane::measure_test::D;
using Ack = GoodputEstimator::Ack;

namespace {

// Three delayed acknowledgements that end at `at` and carry `total` bytes over a
// busy stretch whose first frame was sent `span` seconds before `at`. The last one
// makes the pressure step (measurement total × 8 / span).
GoodputEstimator press(GoodputEstimator e, double at, int64_t total, double span = 1.0) {
  const int64_t part = total / 3;
  e = std::move(e).recording(part, true, false, D(at - 0.02), D(at - span), false);
  e = std::move(e).recording(part, true, false, D(at - 0.01), D(at - 0.05), false);
  return std::move(e).recording(total - 2 * part, true, false, D(at), D(at - 0.03), false);
}

// A settled acknowledgement that drains the link.
GoodputEstimator settle(GoodputEstimator e, double at, int64_t bytes = 1000) {
  return std::move(e).recording(bytes, false, true, D(at), D(at - 0.03), true);
}

GoodputEstimator blank() { return GoodputEstimator{}; }

}  // namespace

TEST(GoodputEstimator, FreshEstimatorWarmsUpOncePerWholeSecond) {
  auto e = GoodputEstimator::starting(D(0));
  EXPECT_EQ(e.cap, 8'000'000);
  EXPECT_TRUE(e.warming);
  EXPECT_EQ(e.lastPressureAt, D(-5));
  auto r = e.relaxing(D(1), 20'000'000);
  EXPECT_EQ(r.cap, 12'000'000);
  EXPECT_TRUE(r.warming);
  EXPECT_EQ(r.lastRiseAt, D(1));
  EXPECT_EQ(r.relaxing(D(1.5), 20'000'000), r);
  // A call 3.5 s after the base applies three whole seconds: 1.5³.
  auto late = e.relaxing(D(3.5), 100'000'000);
  EXPECT_EQ(late.cap, 27'000'000);
}

TEST(GoodputEstimator, MeasuredGoodputNeedsAMeasurableBusyStretch) {
  struct Case {
    const char* name;
    std::vector<Ack> acks;
    std::optional<int64_t> expected;
  };
  const auto at = D(10);
  auto ack = [](double a, int64_t bytes, bool delayed, double sent, bool drained = false) {
    return Ack{D(a), bytes, delayed, D(sent), drained};
  };
  const std::vector<Case> cases = {
      {"none", {}, std::nullopt},
      {"one", {ack(10, 50'000, true, 9)}, std::nullopt},
      {"two delayed", {ack(9.5, 20'000, true, 9), ack(9.8, 20'000, false, 9.5), ack(10, 20'000, true, 9.7)},
       std::nullopt},
      {"31,999 bytes", {ack(9.5, 10'000, true, 9), ack(9.8, 10'000, true, 9.5), ack(10, 11'999, true, 9.7)},
       std::nullopt},
      {"32,000 bytes over 1 s", {ack(9.5, 10'000, true, 9), ack(9.8, 10'000, true, 9.5), ack(10, 12'000, true, 9.7)},
       256'000},
      {"span under 0.5 s", {ack(9.8, 20'000, true, 9.6), ack(9.9, 20'000, true, 9.7), ack(10, 20'000, true, 9.8)},
       std::nullopt},
      {"span 0.5 s", {ack(9.8, 20'000, true, 9.5), ack(9.9, 20'000, true, 9.7), ack(10, 20'000, true, 9.8)},
       960'000},
      // The first frame was sent 4 s ago: the span counts as 2 s.
      {"span capped at 2 s", {ack(8.5, 40'000, true, 6), ack(9, 30'000, true, 8.6), ack(10, 30'000, true, 9.1)},
       400'000},
      // Acknowledgements 2 s old or older are out of the window.
      {"old acks leave", {ack(8, 100'000, true, 7), ack(9.8, 20'000, true, 9), ack(10, 20'000, true, 9.5)},
       std::nullopt},
      // A drained acknowledgement followed by more than 0.1 s of idle ends the stretch ...
      {"idle gap splits",
       {ack(9.0, 30'000, true, 8.9), ack(9.1, 30'000, true, 9.0), ack(9.2, 30'000, true, 9.1, true),
        ack(9.8, 10'000, true, 9.31), ack(10, 10'000, true, 9.4)},
       std::nullopt},
      // ... while a gap of exactly 0.1 s does not.
      {"gap of 0.1 s joins",
       {ack(9.0, 30'000, true, 8.9), ack(9.1, 30'000, true, 9.0), ack(9.2, 30'000, true, 9.1, true),
        ack(9.8, 10'000, true, 9.3), ack(10, 10'000, true, 9.4)},
       std::lround(110'000 * 8 / 1.1)},
  };
  for (const auto& c : cases) {
    GoodputEstimator e = blank();
    e.acks = GoodputEstimator::AckList(c.acks);
    EXPECT_EQ(e.measuredGoodput(at), c.expected) << c.name;
  }
}

TEST(GoodputEstimator, PressureStepKeeps85PercentAboveTheFloor) {
  struct Case {
    int64_t total;  // bytes over a 1-s stretch
    int64_t cap;
  };
  // 25,000 B/s = 200 kbit/s → the floor; 500,000 B/s = 4 Mbit/s → 3.4 Mbit/s;
  // 1.5 MB/s = 12 Mbit/s on a cap of 8 Mbit/s raises it to 10.2 Mbit/s.
  for (auto c : {Case{32'000, 250'000}, Case{500'000, 3'400'000}, Case{1'500'000, 10'200'000}}) {
    auto e = press(GoodputEstimator::starting(D(0)), 10, c.total);
    EXPECT_EQ(e.cap, c.cap) << c.total;
    EXPECT_EQ(e.lastPressureAt, D(10));
    EXPECT_FALSE(e.warming);
    EXPECT_FALSE(e.lastRiseAt);
    ASSERT_TRUE(e.restore);
    EXPECT_EQ(e.restore->previousCap, 8'000'000);
    EXPECT_EQ(e.restore->openedAt, D(10));
  }
  // 200,000 bit/s measured: the cap is 250,000, not 170,000.
  auto e = press(GoodputEstimator::starting(D(0)), 10, 32'000, 1.28);
  EXPECT_EQ(e.measuredGoodput(D(10)), 200'000);
  EXPECT_EQ(e.cap, 250'000);
}

TEST(GoodputEstimator, HoldsFiveSecondsAfterAPressureStep) {
  auto e = press(GoodputEstimator::starting(D(0)), 10, 500'000);
  for (int64_t ceiling : {1, 3'400'000, 50'000'000})
    for (double at : {10.0, 12.0, 14.999}) EXPECT_EQ(e.relaxing(D(at), ceiling), e) << at;
  // The first rise comes at the earliest 6 s after the step.
  EXPECT_EQ(e.relaxing(D(15.9), 50'000'000), e);
  EXPECT_EQ(e.relaxing(D(16), 50'000'000).lastRiseAt, D(16));
}

TEST(GoodputEstimator, SettledAcksRestoreASpikeOncePerEpisode) {
  auto e = press(GoodputEstimator::starting(D(0)), 10, 500'000);
  ASSERT_EQ(e.cap, 3'400'000);
  auto one = settle(e, 10.1);
  EXPECT_EQ(one.cap, 3'400'000);
  EXPECT_EQ(one.restore->settledAcks, 1);
  // A round trip that is not settled resets the count.
  auto reset = std::move(one).recording(1000, false, false, D(10.15), D(10.1), true);
  EXPECT_EQ(reset.restore->settledAcks, 0);
  EXPECT_EQ(settle(reset, 10.2).cap, 3'400'000);

  // Two settled round trips in a row undo the spike: the cap of before it comes back.
  auto restored = settle(settle(e, 10.1), 10.2);
  EXPECT_EQ(restored.cap, 8'000'000);
  EXPECT_EQ(restored.restore->restoredAt, D(10.2));
  EXPECT_EQ(restored.restore->settledAcks, 2);
  EXPECT_EQ(restored.lastPressureAt, D(10));
  EXPECT_FALSE(restored.warming);

  // Pressure 3 s after the restore marks the episode failed; no further restore.
  auto rolled = press(restored, 13.2, 500'000);
  ASSERT_TRUE(rolled.restore);
  EXPECT_TRUE(rolled.restore->failed);
  EXPECT_EQ(rolled.restore->previousCap, 8'000'000);
  EXPECT_EQ(rolled.restore->restoredAt, D(10.2));
  auto stuck = settle(settle(settle(rolled, 13.3), 13.4), 13.5);
  EXPECT_EQ(stuck.cap, rolled.cap);

  // Pressure at least 5 s after the restore opens a fresh, restorable episode.
  auto fresh = press(stuck, 15.3, 500'000);
  ASSERT_TRUE(fresh.restore);
  EXPECT_FALSE(fresh.restore->failed);
  EXPECT_FALSE(fresh.restore->restoredAt);
  EXPECT_EQ(fresh.restore->previousCap, stuck.cap);
  EXPECT_EQ(fresh.restore->openedAt, D(15.3));
}

TEST(GoodputEstimator, EpisodesSpanPressureStepsWithinFiveSeconds) {
  auto first = press(GoodputEstimator::starting(D(0)), 10, 500'000);
  auto second = press(first, 12, 300'000);
  ASSERT_TRUE(second.restore);
  EXPECT_EQ(second.restore->previousCap, 8'000'000);
  EXPECT_EQ(second.restore->openedAt, D(10));
  EXPECT_EQ(second.restore->settledAcks, 0);
  // A run of steps restores towards the cap that held before the first of them.
  EXPECT_EQ(settle(settle(second, 12.1), 12.2).cap, 8'000'000);
  // Five seconds after the episode opened, a new step opens a fresh episode.
  auto later = press(second, 15.5, 300'000);
  EXPECT_EQ(later.restore->previousCap, second.cap);
  EXPECT_EQ(later.restore->openedAt, D(15.5));
}

TEST(GoodputEstimator, PressureOnAReleasedEstimatorRestoresToPeakHeadroom) {
  GoodputEstimator e = blank();
  e.peak = 4'000'000;
  auto pressed = press(e, 10, 125'000);  // 1 Mbit/s measured → 850,000
  ASSERT_EQ(pressed.cap, 850'000);
  ASSERT_TRUE(pressed.restore);
  EXPECT_FALSE(pressed.restore->previousCap);
  auto restored = settle(settle(pressed, 10.1, 10), 10.2, 10);
  EXPECT_EQ(restored.cap, 5'000'000);  // max(850,000, 1.25 × 4,000,000)
  // A restore returns to the previous cap even when that is lower than the current one.
  auto low = press(GoodputEstimator::starting(D(0)), 10, 1'500'000);
  auto back = settle(settle(low, 10.1), 10.2);
  EXPECT_EQ(low.cap, 10'200'000);
  EXPECT_EQ(back.cap, 8'000'000);
}

TEST(GoodputEstimator, RelaxingRisesReleasesOrUsesUpASecond) {
  // Not warming, unproven, peak × 1.25 not above the cap: the cap stays, the second is used up.
  GoodputEstimator e = blank();
  e.cap = 3'000'000;
  e.lastPressureAt = D(0);
  e.peak = 2'000'000;
  auto used = e.relaxing(D(7), 50'000'000);
  EXPECT_EQ(used.cap, 3'000'000);
  EXPECT_EQ(used.lastRiseAt, D(7));
  // With room below peak × 1.25 the unproven rise stops there.
  e.peak = 2'500'000;
  EXPECT_EQ(e.relaxing(D(9), 50'000'000).cap, 3'125'000);
  EXPECT_EQ(e.relaxing(D(5.5), 50'000'000).cap, 3'000'000);  // under 1 s past the base
  EXPECT_EQ(e.relaxing(D(6), 50'000'000).cap, 3'125'000);    // 3.3 M capped at 3.125 M

  // At or above the ceiling: released; pressure mark, rise mark and episode go, the peak stays.
  GoodputEstimator at = e;
  at.restore = GoodputEstimator::Restore{8'000'000, D(0), 0, std::nullopt, false};
  auto released = at.relaxing(D(6), 3'000'000);
  EXPECT_FALSE(released.cap);
  EXPECT_FALSE(released.lastPressureAt);
  EXPECT_FALSE(released.lastRiseAt);
  EXPECT_FALSE(released.restore);
  EXPECT_EQ(released.peak, 2'500'000);
  // A released estimator is not relaxed any more.
  EXPECT_EQ(released.relaxing(D(20), 1), released);
  // A rise that would reach the ceiling releases too.
  auto warm = GoodputEstimator::starting(D(0));
  EXPECT_FALSE(warm.relaxing(D(2), 18'000'000).cap);
  EXPECT_EQ(warm.relaxing(D(2), 18'000'001).cap, 18'000'000);
  EXPECT_EQ(warm.bitrate(5'000'000), 5'000'000);
  EXPECT_EQ(warm.bitrate(9'000'000), 8'000'000);
  EXPECT_EQ(released.bitrate(9'000'000), 9'000'000);
  EXPECT_FALSE(released.isCapping());
}

TEST(GoodputEstimator, RiseAfterARestoreCountsFromTheEndOfTheHold) {
  auto pressed = press(GoodputEstimator::starting(D(0)), 10, 500'000);
  auto restored = settle(settle(pressed, 10.5), 11);
  ASSERT_EQ(restored.cap, 8'000'000);  // the cap of before the spike
  // The last 2 s carry at least 70 % of the cap: 8 Mbit/s × 0.7 × 2 s / 8 = 1.4 MB.
  auto busy = restored;
  for (int i = 0; i < 20; ++i) busy = settle(busy, 18.05 + i * 0.1, 72'000);
  auto risen = busy.relaxing(D(20), 100'000'000);
  EXPECT_EQ(risen.cap, static_cast<int64_t>(8'000'000 * std::pow(1.1, 5)));
}

TEST(GoodputEstimator, PeakFollowsUndelayedAcksAndTheWindowPrunes) {
  auto e = GoodputEstimator::starting(D(0));
  e = settle(e, 1, 100'000);  // 400,000 bit/s over the window
  EXPECT_EQ(e.peak, 400'000);
  e = std::move(e).recording(900'000, true, false, D(1.5), D(1.4), false);  // delayed: peak unchanged
  EXPECT_EQ(e.peak, 400'000);
  e = settle(e, 3.2, 10);  // the ack at 1 s is 2.2 s old and leaves
  EXPECT_EQ(e.acks.size(), 2u);
  EXPECT_EQ(e.peak, (900'000 + 10) * 8 / 2);
  // A copy compares equal and owns its own acknowledgements.
  GoodputEstimator copy = e;
  EXPECT_EQ(copy, e);
  copy = settle(copy, 3.3);
  EXPECT_NE(copy, e);
  EXPECT_EQ(e.acks.size(), 2u);
}

