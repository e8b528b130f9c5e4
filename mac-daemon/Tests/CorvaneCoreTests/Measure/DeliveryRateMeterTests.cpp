#include <gtest/gtest.h>

#include <cmath>

#include "CorvaneCore/Measure/DeliveryRateMeter.h"
#include "MeasureTestTime.h"

using namespace corvane;
using corvane::measure_test::ledger;
using corvane::measure_test::T;
using Entry = SendLedger::Entry;

namespace {

DeliverySample sample(double ackedAt, int64_t bytes, double oldestSentAt, bool drained = false,
                      int64_t largest = -1, bool appLimited = true) {
  DeliverySample s;
  s.bytes = bytes;
  s.largestFrame = largest < 0 ? bytes : largest;
  s.oldestSentAt = T(oldestSentAt);
  s.ackedAt = T(ackedAt);
  s.rtt = 0.05;
  s.drainedAfter = drained;
  s.isAppLimited = appLimited;
  return s;
}

}  // namespace

TEST(DeliverySample, FromAcknowledgedEntries) {
  const auto before = ledger({{1, 5000, T(0.9), false}, {2, 40'000, T(1.0), true}, {3, 7000, T(1.1), false}});
  const auto after = ledger({{3, 7000, T(1.1), false}});
  const std::vector<Entry> acked(before.entries.begin(), before.entries.begin() + 2);
  auto s = DeliverySample::from(acked, T(1.2), 0.3, before, after, true);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (DeliverySample{45'000, 40'000, T(0.9), T(1.2), 0.3, 52'000, 3, false, true}));
  EXPECT_TRUE(DeliverySample::from(acked, T(1.2), 0.3, before, SendLedger{}, false)->drainedAfter);

  EXPECT_FALSE(DeliverySample::from({}, T(1), 0.1, before, after, true));
  const std::vector<Entry> empty = {{1, 0, T(0.9), false}, {2, 0, T(1.0), false}};
  EXPECT_FALSE(DeliverySample::from(empty, T(1), 0.1, before, after, true));
}

TEST(DeliveryRateMeter, FirstSampleStartsAStretchAndMeasuresBigFrames) {
  // One frame of 40,000 bytes sent 0.25 s before its acknowledgement.
  auto m = DeliveryRateMeter{}.recording(sample(10.25, 40'000, 10));
  ASSERT_EQ(m.stretch.size(), 1u);
  ASSERT_TRUE(m.latest);
  EXPECT_EQ(*m.latest, (DeliveryRateMeter::Measure{1'280'000, T(10.25), T(10), true}));
  ASSERT_EQ(m.measures.size(), 1u);
  EXPECT_EQ(m.measures[0], *m.latest);
  EXPECT_EQ(m.recentRate(), 1'280'000);
  EXPECT_EQ(m.lowerBound(T(19)), 1'280'000);
  EXPECT_FALSE(m.lowerBound(T(20.25)));
}

TEST(DeliveryRateMeter, MeasurementThresholds) {
  struct Case {
    const char* name;
    std::vector<DeliverySample> samples;
    std::optional<int64_t> latest;
  };
  const std::vector<Case> cases = {
      {"lone frame under 32,000 bytes", {sample(1, 50'000, 0.5, false, 31'999)}, std::nullopt},
      {"two samples, small frames", {sample(1, 10'000, 0.5, false, 100), sample(1.5, 10'000, 1, false, 100)},
       160'000},
      {"15,999 bytes", {sample(1, 8'000, 0.5), sample(1.5, 7'999, 1)}, std::nullopt},
      {"16,000 bytes", {sample(1, 8'000, 0.5), sample(1.5, 8'000, 1)}, 128'000},
      {"zero span", {sample(1, 40'000, 1)}, std::nullopt},
      {"mixed app limits", {sample(1, 8'000, 0.5, false, -1, true), sample(1.5, 8'000, 1, false, -1, false)},
       128'000},
  };
  for (const auto& c : cases) {
    DeliveryRateMeter m;
    for (const auto& s : c.samples) m = std::move(m).recording(s);
    EXPECT_EQ(m.recentRate(), c.latest) << c.name;
  }
  DeliveryRateMeter mixed;
  for (const auto& s : cases[5].samples) mixed = mixed.recording(s);
  EXPECT_FALSE(mixed.latest->isAppLimited);
}

TEST(DeliveryRateMeter, StretchesSplitOnlyAfterADrainedIdleGap) {
  auto drained = DeliveryRateMeter{}.recording(sample(1, 20'000, 0.9, true));
  // Sent exactly 0.1 s after the drained acknowledgement: same stretch.
  EXPECT_EQ(drained.recording(sample(1.3, 20'000, 1.1)).stretch.size(), 2u);
  // Any later: a new stretch of one sample.
  EXPECT_EQ(drained.recording(sample(1.3, 20'000, 1.1001)).stretch.size(), 1u);
  // Without a drain no gap splits.
  auto busy = DeliveryRateMeter{}.recording(sample(1, 20'000, 0.9, false));
  EXPECT_EQ(busy.recording(sample(5, 20'000, 4.5)).stretch.size(), 2u);
  // A new stretch still keeps `recent` and the older measurements.
  auto split = drained.recording(sample(3, 40'000, 2.5));
  EXPECT_EQ(split.recent.size(), 2u);
  EXPECT_EQ(split.measures.size(), 1u);  // the lone 20,000-byte sample measured nothing
}

TEST(DeliveryRateMeter, LatestPrefersTheTailAndFallsBackToTheStretch) {
  // A long stretch: an early big sample, then small ones more than 2 s later.
  DeliveryRateMeter m;
  m = m.recording(sample(1, 40'000, 0.5));
  m = m.recording(sample(3.5, 1'000, 3.4));
  // The tail (only the last sample, 1,000 bytes) measures nothing: latest is the whole stretch.
  ASSERT_TRUE(m.latest);
  EXPECT_EQ(m.latest->since, T(0.5));
  EXPECT_EQ(m.latest->bitsPerSecond, static_cast<int64_t>(std::floor(41'000 * 8 / 3.0)));
  // A tail that measures wins.
  m = m.recording(sample(4, 20'000, 3.6));
  EXPECT_EQ(m.latest->since, T(3.4));
  EXPECT_EQ(m.latest->bitsPerSecond, static_cast<int64_t>(std::floor(21'000 * 8 / 0.6)));
  EXPECT_EQ(m.measures.size(), 3u);
  // Neither measures: latest is none while older measurements stay.
  auto fresh = m.recording(sample(4.1, 10, 4.05, true)).recording(sample(6, 10, 5.9));
  EXPECT_FALSE(fresh.latest);
  EXPECT_EQ(fresh.lowerBound(T(6)), m.lowerBound(T(6)));
  EXPECT_EQ(fresh.clearingFilter().measures.size(), 0u);
  EXPECT_EQ(fresh.clearingFilter().recent, fresh.recent);
}

TEST(DeliveryRateMeter, DeliveredRateCountsAgesWithinTheSpan) {
  DeliveryRateMeter m;
  for (int i = 0; i < 12; ++i) m = std::move(m).recording(sample(i, 10'000, i - 0.05));
  // Samples at 0 … 11 s; those older than 10 s at the last recording left `recent`.
  EXPECT_EQ(m.recent.size(), 10u);
  EXPECT_EQ(m.deliveredRate(0, T(11)), 0);
  EXPECT_EQ(m.deliveredRate(-1, T(11)), 0);
  EXPECT_EQ(m.deliveredRate(std::nan(""), T(11)), 0);
  // A span of 1 s at 11 s counts the sample at 11 (age 0) but not the one at 10 (age exactly 1).
  EXPECT_EQ(m.deliveredRate(1, T(11)), 80'000);
  // At 10.5 the sample at 11 lies in the future and is not counted.
  EXPECT_EQ(m.deliveredRate(1, T(10.5)), 80'000);
  // 30 s is cut to 10 s: all ten samples over 10 s.
  EXPECT_EQ(m.deliveredRate(30, T(11)), 80'000);
  EXPECT_EQ(m.deliveredRate(2, T(11)), 80'000);
}
