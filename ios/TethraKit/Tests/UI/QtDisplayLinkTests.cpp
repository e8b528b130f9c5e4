#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneQtBase/QtDisplayLink.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

struct DisplayLinkClock : ::testing::Test {
  void SetUp() override { HostClock::useVirtualTime(); }
  void TearDown() override { HostClock::useRealTime(); }
};

TEST_F(DisplayLinkClock, TicksAtSixtyHertzOnlyWhileHeld) {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  auto link = QtDisplayLink::make(ctx.get_executor());
  int frames = 0;
  auto sub = link->subscribe([&](double) { ++frames; });
  driver.runFor(1s);
  EXPECT_EQ(frames, 0);  // nothing holds it
  EXPECT_FALSE(link->ticking());

  auto a = link->hold();
  auto b = link->hold();
  driver.runFor(1s);
  EXPECT_NEAR(frames, 60, 1);
  a.reset();
  driver.runFor(500ms);
  EXPECT_NEAR(frames, 90, 1);  // one holder is left
  b.reset();
  EXPECT_FALSE(link->ticking());
  const int stopped = frames;
  driver.runFor(1s);
  EXPECT_EQ(frames, stopped);
}

TEST_F(DisplayLinkClock, NeverTicksFasterThanTheDisplayAndForgetsDroppedViews) {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  auto link = QtDisplayLink::make(ctx.get_executor(), 1ms);
  int first = 0, second = 0;
  auto a = link->subscribe([&](double) { ++first; });
  QtDisplayLink::Subscription b;
  // A view that drops itself while it redraws.
  b = link->subscribe([&](double) {
    if (++second == 3) b.reset();
  });
  auto hold = link->hold();
  driver.runFor(1s);
  EXPECT_NEAR(first, 60, 1);
  EXPECT_EQ(second, 3);
  EXPECT_EQ(link->ticks(), static_cast<std::uint64_t>(first));
}

}  // namespace
}  // namespace corvane
