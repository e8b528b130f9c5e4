#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <vector>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Video/StillRefresher.h"
#include "CorvaneEngine/Video/StreamGovernor.h"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

struct RefresherTest : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<StillRefresher> refresher = StillRefresher::create(ctx);
  std::vector<HostClock::time_point> fired;
  HostClock::time_point t0 = HostClock::now();
  void start() {
    refresher->start([this] { fired.push_back(HostClock::now()); });
  }
};

TEST_F(RefresherTest, NothingFiresBeforeTheFirstPicture) {
  start();
  driver.runFor(10s);
  EXPECT_TRUE(fired.empty());
}

TEST_F(RefresherTest, StillPictureFiresOnceWithinAPollOfOneSecond) {
  start();
  driver.runFor(100ms);
  auto t = HostClock::now();
  refresher->noteFrame(t);
  driver.runFor(10s);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_GE(fired[0] - t, HostClock::duration(1s));
  EXPECT_LE(fired[0] - t, HostClock::duration(1250ms));
  // A new picture opens a new still period.
  t = HostClock::now();
  refresher->noteFrame(t);
  driver.runFor(2s);
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_LE(fired[1] - t, HostClock::duration(1250ms));
}

TEST_F(RefresherTest, PicturesEveryHalfSecondKeepItQuiet) {
  start();
  for (int i = 0; i < 20; ++i) {
    refresher->noteFrame(HostClock::now());
    driver.runFor(500ms);
  }
  EXPECT_TRUE(fired.empty());
}

TEST_F(RefresherTest, PostponeMovesTheRefreshOnlyWhilePolling) {
  refresher->postpone(2, HostClock::now());  // never started: nothing changes
  start();
  driver.runFor(5s);
  EXPECT_TRUE(fired.empty());
  auto t = HostClock::now();
  refresher->postpone(2, t);
  driver.runFor(5s);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_GE(fired[0] - t, HostClock::duration(2s));
  EXPECT_LE(fired[0] - t, HostClock::duration(2250ms));
}

TEST_F(RefresherTest, SecondStartCancelsTheFirstAndStopEndsIt) {
  int first = 0, second = 0;
  refresher->start([&] { ++first; });
  refresher->noteFrame(HostClock::now());
  refresher->start([&] { ++second; });
  refresher->noteFrame(HostClock::now());
  driver.runFor(3s);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  refresher->noteFrame(HostClock::now());
  refresher->stop();
  EXPECT_FALSE(refresher->isRunning());
  driver.runFor(3s);
  EXPECT_EQ(second, 1);
  // Released while running: the poll ends on its own.
  start();
  refresher->noteFrame(HostClock::now());
  refresher.reset();
  driver.runUntilIdle();
  EXPECT_TRUE(fired.empty());
}

TEST(StreamGovernor, EachDecisionSeesThePolicyTheLastOneStored) {
  const auto now = HostClock::time_point(std::chrono::seconds(100));
  StreamGovernor governor(8'000'000);
  EXPECT_EQ(governor.policy(), StreamPolicy::withMaxBitrate(8'000'000));
  // What the pure policy does with the same inputs in a row.
  auto expected1 = StreamPolicy::withMaxBitrate(8'000'000).deciding(1, true, std::nullopt, 8'000'000, now);
  auto expected2 = expected1.policy.deciding(1, true, std::nullopt, 8'000'000, now + 3s);
  auto d1 = governor.decide(1, true, std::nullopt, 8'000'000, now);
  auto d2 = governor.decide(1, true, std::nullopt, 8'000'000, now + 3s);
  ASSERT_NE(expected2.policy, expected1.policy) << "the inputs move the ladder";
  EXPECT_EQ(d1, expected1);
  EXPECT_EQ(d2, expected2);
  EXPECT_EQ(governor.policy(), d2.policy);
  auto h = governor.holding(2, std::nullopt, 8'000'000);
  EXPECT_FALSE(h.admits) << "two pictures in flight";
  EXPECT_EQ(governor.policy(), h.policy);
}

}  // namespace
