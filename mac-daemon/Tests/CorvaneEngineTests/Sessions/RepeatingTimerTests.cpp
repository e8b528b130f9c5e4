// The repeating timer behind the presence tickers, in virtual time.
#include "CorvaneEngine/Sessions/RepeatingTimer.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "CorvaneCore/Async.h"

namespace corvane::test {
namespace {

using std::chrono::milliseconds;

class RepeatingTimerTest : public ::testing::Test {
 protected:
  boost::asio::io_context ctx;
  std::unique_ptr<VirtualTimeDriver> driver = std::make_unique<VirtualTimeDriver>(ctx);
  HostClock::time_point start = HostClock::now();
  std::vector<int64_t> fires;  // milliseconds since start, with the fire's name
  std::function<void()> note(int64_t name) {
    return [this, name] {
      fires.push_back(name * 100000 +
                      std::chrono::duration_cast<milliseconds>(HostClock::now() - start).count());
    };
  }
};

// On a level's shared queue, in real time, the timer fires on that queue's thread at that level (the
// presence and companion tickers run so, on the context's utility queue).
TEST(RepeatingTimerOnAQueue, FiresOnTheQueuesThreadAtItsLevel) {
  std::mutex lock;
  std::condition_variable fired;
  std::string name;
  int nice = 0;
  int fires = 0;
  // After what the fires write, so a fire still running when the test ends finishes before that goes.
  boost::asio::io_context ctx;  // never run: the level's thread runs the timer
  RepeatingTimer timer(ctx, QueuePriority::utility);
  timer.start(milliseconds(10), [&] {
    char shown[16] = {};
    ::pthread_getname_np(::pthread_self(), shown, sizeof shown);
    std::lock_guard guard(lock);
    name = shown;
    nice = ThreadPriority::currentNice();
    ++fires;
    fired.notify_all();
  });
  {
    std::unique_lock guard(lock);
    ASSERT_TRUE(fired.wait_for(guard, std::chrono::seconds(30), [&] { return fires >= 2; }));
  }
  timer.stop();
  std::lock_guard guard(lock);
  EXPECT_EQ(name, "vorn.utility");
  EXPECT_EQ(nice, ThreadPriority::niceFor(QueuePriority::utility));
}

TEST_F(RepeatingTimerTest, FiresEveryPeriodUntilStopped) {
  RepeatingTimer timer(ctx);
  timer.start(milliseconds(500), note(1));
  driver->runFor(milliseconds(1600));
  EXPECT_EQ(fires, (std::vector<int64_t>{100500, 101000, 101500}));
  timer.stop();
  EXPECT_FALSE(timer.running());
  driver->runFor(milliseconds(5000));
  EXPECT_EQ(fires.size(), 3u);
}

TEST_F(RepeatingTimerTest, StartingReplacesAndStartIfStoppedKeeps) {
  RepeatingTimer timer(ctx);
  timer.start(milliseconds(500), note(1));
  driver->runFor(milliseconds(700));
  timer.start(milliseconds(1000), note(2));  // the first one's 1000 ms fire never comes
  EXPECT_FALSE(timer.startIfStopped(milliseconds(100), note(3)));
  driver->runFor(milliseconds(2000));
  EXPECT_EQ(fires, (std::vector<int64_t>{100500, 201700, 202700}));
}

TEST_F(RepeatingTimerTest, ATimerStoppedFromItsOwnFireFiresNoMore) {
  RepeatingTimer timer(ctx);
  timer.start(milliseconds(500), [&] {
    fires.push_back(1);
    timer.stop();
  });
  driver->runFor(milliseconds(3000));
  EXPECT_EQ(fires, std::vector<int64_t>{1});
  EXPECT_TRUE(timer.startIfStopped(milliseconds(500), note(4)));
  driver->runFor(milliseconds(500));
  EXPECT_EQ(fires.size(), 2u);
}

}  // namespace
}  // namespace corvane::test
