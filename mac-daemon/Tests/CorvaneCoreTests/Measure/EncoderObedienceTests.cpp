#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CorvaneCore/Measure/EncoderObedience.h"
#include "MeasureTestTime.h"

using namespace corvane;
using corvane::measure_test::T;

namespace {

// Delta frames every 0.1 s from `from` to `to` (inclusive), each of `bps` × 0.1 s, asked at `asked`.
EncoderObedience feed(EncoderObedience o, int from10, int to10, int64_t bps, int64_t asked) {
  for (int i = from10; i <= to10; ++i) o = std::move(o).noting(bps / 80, false, asked, T(i / 10.0));
  return o;
}

}  // namespace

TEST(EncoderObedience, IgnoresKeyframesEmptyFramesAndUnaskedFrames) {
  auto o = feed(EncoderObedience{}, 0, 3, 2'000'000, 2'000'000);
  for (auto [bytes, key, asked] : {std::tuple{10'000, true, 2'000'000}, std::tuple{0, false, 2'000'000},
                                   std::tuple{10'000, false, 0}}) {
    // Noted long after: nothing changes, old samples are not even pruned.
    EXPECT_EQ(o.noting(bytes, key, asked, T(100)), o);
  }
  // The first frame, and samples spanning under 1 s, measure nothing.
  EXPECT_EQ(feed(EncoderObedience{}, 0, 0, 8'000'000, 2'000'000).factor, 1.0);
  EXPECT_EQ(feed(EncoderObedience{}, 0, 9, 8'000'000, 2'000'000).factor, 1.0);
}

TEST(EncoderObedience, FallsAtOnceAndRisesInSteps) {
  // Asked 2 Mbit/s, produced 2.5 Mbit/s: 0.8 as soon as a second is covered.
  auto o = feed(EncoderObedience{}, 0, 9, 2'500'000, 2'000'000);
  EXPECT_EQ(o.factor, 1.0);
  o = feed(o, 10, 10, 2'500'000, 2'000'000);
  EXPECT_DOUBLE_EQ(o.factor, 0.8);
  EXPECT_EQ(o.steppedAt, T(1));

  // An obedient encoder lifts 0.8 by 0.05 per re-evaluation, at most every 0.5 s.
  o = feed(o, 11, 15, 2'000'000, 2'000'000);  // the window now mixes both rates
  std::vector<double> seen;
  for (int i = 16; i <= 60; ++i) {
    double before = o.factor;
    o = feed(o, i, i, 2'000'000, 2'000'000);
    if (o.factor != before) seen.push_back(o.factor);
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_DOUBLE_EQ(seen.back(), 1.0);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_NEAR(seen[i] - seen[i - 1], 0.05, 1e-9);

  EncoderObedience at8;
  at8.factor = 0.8;
  at8 = feed(at8, 0, 10, 2'000'000, 2'000'000);
  EXPECT_DOUBLE_EQ(at8.factor, 0.85);
  at8 = feed(at8, 11, 15, 2'000'000, 2'000'000);
  EXPECT_DOUBLE_EQ(at8.factor, 0.9);
  at8 = feed(at8, 16, 20, 2'000'000, 2'000'000);
  EXPECT_DOUBLE_EQ(at8.factor, 0.95);
  at8 = feed(at8, 21, 25, 2'000'000, 2'000'000);
  EXPECT_EQ(at8.factor, 1.0);
}

TEST(EncoderObedience, DeadbandClampsAndSpacing) {
  // Factor 0.97 and a measurement of 0.93: within the dead band, only the step time moves.
  EncoderObedience o;
  o.factor = 0.97;
  o = feed(o, 0, 10, 2'150'538, 2'000'000);  // 2,000,000 / 2,150,538 ≈ 0.93
  EXPECT_DOUBLE_EQ(o.factor, 0.97);
  EXPECT_EQ(o.steppedAt, T(1));

  // Ratios below 0.5 measure 0.5; above 1 measure 1.
  EXPECT_DOUBLE_EQ(feed(EncoderObedience{}, 0, 10, 5'000'000, 2'000'000).factor, 0.5);
  EncoderObedience high;
  high.factor = 0.99;
  EXPECT_EQ(feed(high, 0, 10, 1'000'000, 1'300'000).factor, 1.0);

  // Frames 0.3 s after a re-evaluation do not re-evaluate; one stamped before it does.
  auto stepped = feed(EncoderObedience{}, 0, 15, 2'500'000, 2'000'000);
  ASSERT_EQ(stepped.steppedAt, T(1.5));
  auto soon = stepped.noting(100'000, false, 2'000'000, T(1.8));
  EXPECT_EQ(soon.steppedAt, T(1.5));
  EXPECT_DOUBLE_EQ(soon.factor, 0.8);
  auto back = stepped.noting(31'250, false, 2'000'000, T(1.45));
  EXPECT_EQ(back.steppedAt, T(1.45));
}

TEST(EncoderObedience, BitrateAndLine) {
  EncoderObedience o;
  o.factor = 0.8;
  EXPECT_EQ(o.bitrate(4'000'000, 250'000), 3'200'000);
  o.factor = 0.5;
  EXPECT_EQ(o.bitrate(100'000, 250'000), 100'000);
  EXPECT_EQ(o.bitrate(400'000, 250'000), 250'000);
  o.factor = 0.85;
  EXPECT_EQ(o.bitrate(1'000'001, 0), 850'001);  // 850,000.85 rounds to nearest
  EXPECT_EQ(EncoderObedience::line(3, 0.8, 3'200'000), "auto: aba 3 · obediência 0.80 · pedido 3200 kbps");
  EXPECT_EQ(EncoderObedience::line(0, 1, 999), "auto: aba 0 · obediência 1.00 · pedido 0 kbps");
}

TEST(EncoderObedience, AnEncoderBelowItsAskIsNeverAskedForMoreThanTheTarget) {
  struct Case {
    const char* name;
    double start;
    int64_t produced;
    double factor;
  };
  // Asked 4 Mbit/s for 5 s, re-evaluated every 0.5 s from 1 s on.
  const std::vector<Case> cases{
      {"at 50 %: the measured 2 is held at 1", 1.0, 2'000'000, 1.0},
      {"at 69 %", 1.0, 2'760'000, 1.0},
      {"at 80 %", 1.0, 3'200'000, 1.0},
      {"from 0.8 at 50 %: up by 0.05 a step, to 1 and no further", 0.8, 2'000'000, 1.0},
      {"from 0.5 at 50 %: 0.05 a step, nine steps from 1 s to 5 s", 0.5, 2'000'000, 0.95},
  };
  for (const auto& c : cases) {
    EncoderObedience o;
    o.factor = c.start;
    o = feed(o, 0, 50, c.produced, 4'000'000);
    EXPECT_DOUBLE_EQ(o.factor, c.factor) << c.name;
    EXPECT_LE(o.bitrate(4'000'000, 250'000), 4'000'000) << c.name;
  }
}
