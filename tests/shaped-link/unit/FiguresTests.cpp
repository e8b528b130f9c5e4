// The figures the measurement prints, on small hand-made runs.
#include <gtest/gtest.h>

#include <cmath>

#include "ShapedLink/Figures.h"

using namespace shaped;

namespace {

// Frames every 0.1 s from `from` to `to`, each `bytes` long, with one-way delays from `delayAt`.
template <class F>
std::vector<FrameSeen> figuresRun(double from, double to, int64_t bytes, F delayAt) {
  std::vector<FrameSeen> out;
  // Tenths counted whole, so that times land on the tenths exactly.
  for (int i = int(std::lround(from * 10)); i < int(std::lround(to * 10)); ++i) {
    const double t = double(i) / 10;
    out.push_back({t, delayAt(t), bytes, false});
  }
  return out;
}

}  // namespace

TEST(Figures, UtilisationCountsTheWindowsBytesAgainstTheRate) {
  // 10 frames a second of 10 kB: 800 kbit/s.
  const auto run = figuresRun(0, 10, 10'000, [](double) { return 5.0; });
  EXPECT_NEAR(Figures::utilisation(run, 2, 6, 1'000'000), 0.8, 1e-9);
  EXPECT_NEAR(Figures::utilisation(run, 2, 6, 800'000), 1.0, 1e-9);
  EXPECT_EQ(Figures::utilisation(run, 20, 30, 800'000), 0.0);
  EXPECT_EQ(Figures::count(run, 2, 6), 40);
}

TEST(Figures, AddedDelayIsAboveTheRunsSmallestAndItsPercentileUsesTheWindow) {
  // A base of 1000 ms (offset of two clocks plus path), 0..9 ms above it, a spike to +300 ms at 5 s.
  auto run = figuresRun(0, 10, 1, [](double t) { return 1000.0 + double(int(t * 10 + 0.5) % 10); });
  run[50].oneWayMs = 1300;
  const auto added = Figures::addedDelays(run);
  EXPECT_EQ(added.front(), 0);
  EXPECT_EQ(added[50], 300);
  EXPECT_EQ(Figures::addedPercentile(run, 0, 4, 0.95), 9);
  EXPECT_EQ(Figures::addedPeak(run, 0, 10), 300);
  EXPECT_EQ(Figures::addedPercentile(run, 0, 4, 0.5), 4);
  EXPECT_FALSE(Figures::addedPercentile(run, 20, 30, 0.95));
}

TEST(Figures, RecoveryEndsWhenEveryFrameStaysUnderTheBoundForASecond) {
  struct Case {
    const char* name;
    double spikeEnd;  // delays are +400 ms from 30 s until then, +10 ms otherwise
    std::optional<double> expected;
  };
  const Case cases[] = {
      {"no rise at all", 30.0, 0.0},
      {"settles after 0.75 s", 30.75, 0.7},  // calm starts just after the last late frame, at 30.7
      {"settles after 3 s", 33.0, 2.9},
      {"never settles before the end", 40.0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = figuresRun(25, 40, 1, [&](double t) { return t >= 30 && t < c.spikeEnd ? 410.0 : 10.0; });
    const auto r = Figures::recovery(run, 30);
    ASSERT_EQ(r.has_value(), c.expected.has_value());
    if (r) EXPECT_NEAR(*r, *c.expected, 1e-6);
  }
  // A stall is no recovery: frames must keep coming. They stop at 30.5 s and come back at 35 s.
  auto stalled = figuresRun(25, 30.5, 1, [](double) { return 10.0; });
  for (auto& f : figuresRun(35, 37, 1, [](double) { return 10.0; })) stalled.push_back(f);
  const auto r = Figures::recovery(stalled, 30.5);
  ASSERT_TRUE(r);
  EXPECT_NEAR(*r, 4.5, 1e-6);
}
