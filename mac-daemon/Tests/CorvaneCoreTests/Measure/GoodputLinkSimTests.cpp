#include <gtest/gtest.h>

#include <algorithm>

#include "GoodputLinkSim.h"

using namespace corvane;
namespace sim = corvane::goodput_sim;

namespace {
bool isStep(const sim::Event& e) {
  return e.change.cause == GoodputCause::measured || e.change.cause == GoodputCause::floor ||
         e.change.cause == GoodputCause::rollback;
}
}  // namespace

// The estimator against a bottleneck that drops from 20 to 3 Mbit/s and comes back:
// it steps down soon after the drop, keeps the encoder near the capacity, and lets
// go of the cap once the capacity has returned.
TEST(GoodputLinkSim, FollowsACapacityDropAndItsReturn) {
  sim::Config cfg;
  cfg.duration = 90;
  cfg.capacity = {{0, 20e6}, {20, 3e6}, {50, 20e6}};
  const auto r = sim::run(cfg);

  const auto firstStep = std::find_if(r.events.begin(), r.events.end(),
                                      [](const sim::Event& e) { return e.at >= 20 && isStep(e); });
  ASSERT_NE(firstStep, r.events.end());
  EXPECT_LT(firstStep->at - 20, 1.0);

  double sum = 0;
  int n = 0;
  for (const auto& t : r.ticks) {
    if (t.at < 30 || t.at >= 50) continue;
    ASSERT_TRUE(t.cap) << t.at;
    EXPECT_GE(*t.cap, GoodputEstimator::floor);
    sum += static_cast<double>(t.bitrate);
    ++n;
  }
  const double mean = sum / n;
  EXPECT_GT(mean, 0.7 * 3e6);
  EXPECT_LT(mean, 1.1 * 3e6);

  const auto release = std::find_if(r.events.begin(), r.events.end(), [](const sim::Event& e) {
    return e.at >= 50 && e.change.cause == GoodputCause::release;
  });
  ASSERT_NE(release, r.events.end());
  EXPECT_LT(release->at - 50, 40.0);
  EXPECT_FALSE(r.ticks.back().cap);
}
