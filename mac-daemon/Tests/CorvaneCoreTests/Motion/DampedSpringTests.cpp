#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Motion/DampedSpring.h"
#include "CorvaneCore/Motion/DisplayLink.h"
#include "CorvaneCore/Motion/SymbolBounce.h"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// The classic closed forms of a unit step from rest, which every spring curve of the kit follows.
double unitStepFromRest(double w, double z, double t) {
  if (z < 1) {
    const double wd = w * std::sqrt(1 - z * z);
    return 1 - std::exp(-z * w * t) * (std::cos(wd * t) + z * w / wd * std::sin(wd * t));
  }
  if (z == 1) return 1 - std::exp(-w * t) * (1 + w * t);
  const double s = w * std::sqrt(z * z - 1);
  const double r1 = -z * w + s, r2 = -z * w - s;
  return 1 + r2 / (r1 - r2) * std::exp(r1 * t) - r1 / (r1 - r2) * std::exp(r2 * t);
}

}  // namespace

TEST(DampedSpring, DurationAndBounceGiveFrequencyAndDamping) {
  const auto s = DampedSpring::of(0.5, 0.25);
  EXPECT_DOUBLE_EQ(s.omega, 2 * std::numbers::pi / 0.5);
  EXPECT_DOUBLE_EQ(s.zeta, 0.75);
  EXPECT_DOUBLE_EQ(DampedSpring::of(0.5, 0).decayRate(), s.omega);
}

TEST(DampedSpring, FromRestFollowsTheClassicStepInEveryRegime) {
  for (double z : {0.3, 0.95, 1.0, 1.6}) {
    const auto s = DampedSpring::response(0.55, z);
    for (double t : {0.0, 0.01, 0.1, 0.27, 0.5, 1.3}) {
      SCOPED_TRACE(testing::Message() << "zeta " << z << " t " << t);
      EXPECT_NEAR(s.value(1, 0, t), unitStepFromRest(s.omega, z, t), 1e-12);
      EXPECT_NEAR(s.value(40, 0, t), 40 * unitStepFromRest(s.omega, z, t), 1e-10);
    }
  }
}

TEST(DampedSpring, VelocityIsTheSlopeOfTheValueAndStartsAtTheGivenOne) {
  for (double z : {0.7, 1.0, 1.4}) {
    const auto s = DampedSpring::response(0.45, z);
    EXPECT_DOUBLE_EQ(s.velocity(100, -250, 0), -250);
    EXPECT_DOUBLE_EQ(s.value(100, -250, 0), 0);
    for (double t : {0.02, 0.2, 0.6}) {
      const double h = 1e-6;
      const double slope = (s.value(100, -250, t + h) - s.value(100, -250, t - h)) / (2 * h);
      EXPECT_NEAR(s.velocity(100, -250, t), slope, 1e-3) << "zeta " << z << " t " << t;
    }
  }
}

TEST(DampedSpring, SettlingTimeIsTheLastMomentOutsideEpsilon) {
  for (double z : {0.7, 0.95, 1.0, 1.5}) {
    const auto s = DampedSpring::of(0.55, 1 - z);
    const double target = 144, v0 = 300;
    const double settle = settlingTime([&](double t) { return s.envelope(target, v0, t); }, s.decayRate(), 0.3);
    SCOPED_TRACE(testing::Message() << "zeta " << z);
    EXPECT_GT(settle, 0.1);
    EXPECT_LT(settle, 3.0);
    for (double t = settle; t < settle + 2; t += 0.01) EXPECT_LE(std::abs(target - s.value(target, v0, t)), 0.3 + 1e-9);
    EXPECT_GT(s.envelope(target, v0, settle - 0.01), 0.3);
  }
  // Nothing to cover and no speed: settled from the start.
  const auto s = DampedSpring::of(0.5, 0);
  EXPECT_EQ(settlingTime([&](double t) { return s.envelope(0, 0, t); }, s.decayRate(), 0.3), 0);
}

TEST(TickingDisplayLink, TicksOnTheHostClockOnlyWhileUnpaused) {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  std::vector<double> stamps;
  std::shared_ptr<TickingDisplayLink> link;
  link = TickingDisplayLink::make(ctx.get_executor(), [&](DisplayLink& l) {
    stamps.push_back(l.timestamp());
    EXPECT_NEAR(l.targetTimestamp() - l.timestamp(), 0.1, 1e-9);
    if (stamps.size() == 3) l.setPaused(true);
  }, 100ms);
  EXPECT_TRUE(link->isPaused());
  driver.runFor(1s);
  EXPECT_TRUE(stamps.empty());  // starts paused

  const double start = HostClock::seconds(HostClock::now().time_since_epoch());
  link->setPaused(false);
  driver.runFor(1s);
  ASSERT_EQ(stamps.size(), 3u);  // the handler paused it on the third tick
  EXPECT_NEAR(stamps[0] - start, 0.1, 1e-6);
  EXPECT_NEAR(stamps[2] - start, 0.3, 1e-6);

  link->setPaused(false);
  link->stop();
  link->setPaused(false);  // stopped for good
  driver.runFor(1s);
  EXPECT_EQ(stamps.size(), 3u);
}

TEST(SymbolBounce, SqueezesThenSpringsBackPastItsSizeAndRestsExactlyAtIt) {
  EXPECT_EQ(SymbolBounce::scale(-0.1), 1);
  EXPECT_EQ(SymbolBounce::scale(0), 1);
  // Down into the squeeze, smallest at its end.
  EXPECT_LT(SymbolBounce::scale(0.05), 1);
  EXPECT_GT(SymbolBounce::scale(0.05), SymbolBounce::scale(0.1));
  EXPECT_NEAR(SymbolBounce::scale(SymbolBounce::squeezeSeconds), SymbolBounce::smallest, 1e-9);
  // Back out, past its own size once, and no jump at the squeeze's end.
  double largest = 0, previous = SymbolBounce::scale(SymbolBounce::squeezeSeconds - 1e-4);
  for (double t = SymbolBounce::squeezeSeconds; t < SymbolBounce::duration(); t += 1e-3) {
    const double s = SymbolBounce::scale(t);
    EXPECT_LT(std::abs(s - previous), 0.02) << t;
    largest = std::max(largest, s);
    previous = s;
  }
  EXPECT_GT(largest, 1.02);
  EXPECT_LT(largest, 1.2);
  // Over within a second, then exactly its size.
  EXPECT_GT(SymbolBounce::duration(), 0.3);
  EXPECT_LT(SymbolBounce::duration(), 1.0);
  EXPECT_NEAR(SymbolBounce::scale(SymbolBounce::duration() - 1e-3), 1, 0.005);
  EXPECT_EQ(SymbolBounce::scale(SymbolBounce::duration()), 1);
}
