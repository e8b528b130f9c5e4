#include <gtest/gtest.h>
#include <sys/resource.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Box.h"
#include "CorvaneCore/PatrolWait.h"
#include "CorvaneCore/SerialTasks.h"

using namespace corvane;
using namespace std::chrono_literals;
namespace asio = boost::asio;

TEST(VirtualTime, FourHourWaitRunsInstantlyAndInOrder) {
  asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  std::vector<std::string> order;
  auto start = HostClock::now();
  auto wall0 = HostClock::wallNow();
  auto waiter = [&](std::string name, HostClock::duration d) -> asio::awaitable<void> {
    co_await after(d);
    order.push_back(name + "@" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(HostClock::now() - start).count()));
  };
  asio::co_spawn(ctx, waiter("long", 4h), asio::detached);
  asio::co_spawn(ctx, waiter("short", 30s), asio::detached);
  asio::co_spawn(ctx, waiter("mid", 1h), asio::detached);
  auto realStart = std::chrono::steady_clock::now();
  driver.runUntilIdle();
  auto realElapsed = std::chrono::steady_clock::now() - realStart;
  EXPECT_EQ(order, (std::vector<std::string>{"short@30", "mid@3600", "long@14400"}));
  EXPECT_EQ(HostClock::now() - start, HostClock::duration(4h));
  EXPECT_EQ(HostClock::wallNow() - wall0, std::chrono::system_clock::duration(4h));
  EXPECT_LT(realElapsed, 1s);
}

TEST(VirtualTime, RunForStopsAtTheLimitAndScheduleCancels) {
  asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  int fired = 0;
  auto a = schedule(ctx.get_executor(), 10s, [&] { fired += 1; });
  auto b = schedule(ctx.get_executor(), 20s, [&] { fired += 10; });
  auto c = schedule(ctx.get_executor(), 5s, [&] { fired += 100; });
  c.cancel();
  auto t0 = HostClock::now();
  driver.runFor(15s);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(HostClock::now() - t0, HostClock::duration(15s));
  EXPECT_TRUE(b.active());
  driver.runUntilIdle();
  EXPECT_EQ(fired, 11);
  EXPECT_FALSE(a.active());
}

TEST(VirtualTime, RepeatingLoopAdvancesStepByStep) {
  asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  int ticks = 0;
  asio::co_spawn(ctx, [&]() -> asio::awaitable<void> {
    for (int i = 0; i < 5; ++i) {
      co_await after(500ms);
      ++ticks;
    }
  }, asio::detached);
  driver.runFor(1200ms);
  EXPECT_EQ(ticks, 2);
  driver.runUntilIdle();
  EXPECT_EQ(ticks, 5);
}

TEST(VirtualTime, APatrolStopsARunForAtEachSweepButDoesNotKeepARunToIdleGoing) {
  asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  const auto start = HostClock::now();
  std::vector<std::string> order;
  auto at = [&](const std::string& name) {
    order.push_back(name + "@" +
                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(HostClock::now() - start).count()));
  };
  asio::co_spawn(ctx, [&]() -> asio::awaitable<void> {
    for (;;) {
      co_await afterOnPatrol(30s);
      at("sweep");
    }
  }, asio::detached);
  asio::co_spawn(ctx, [&]() -> asio::awaitable<void> {
    co_await after(45s);
    at("plain");
  }, asio::detached);
  driver.runFor(100s);
  EXPECT_EQ(order, (std::vector<std::string>{"sweep@30", "plain@45", "sweep@60", "sweep@90"}));
  // Only the patrol is left: the run to idle ends at once, time unmoved.
  driver.runUntilIdle();
  EXPECT_EQ(HostClock::now() - start, HostClock::duration(100s));
  EXPECT_EQ(order.size(), 4u);
  EXPECT_FALSE(earliestDeadline());
}

// The wait that counts sleep ends on the boot-time clock, not before its time,
// and follows the driver like every other wait in virtual time.
TEST(AfterCountingSleep, EndsOnTheBootClockAndFollowsVirtualTime) {
  auto bootNow = [] {
    timespec t{};
    clock_gettime(CLOCK_BOOTTIME, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  {
    asio::io_context ctx;
    bool done = false, ok = false;
    auto started = bootNow();
    std::chrono::nanoseconds waited{};
    asio::co_spawn(ctx, [&]() -> asio::awaitable<void> {
      ok = co_await afterCountingSleep(40ms);
      waited = bootNow() - started;
      done = true;
    }, asio::detached);
    ctx.run();
    EXPECT_TRUE(done);
    EXPECT_TRUE(ok);
    EXPECT_GE(waited, 40ms);
  }
  {
    asio::io_context ctx;
    VirtualTimeDriver driver(ctx);
    int passes = 0;
    asio::co_spawn(ctx, [&]() -> asio::awaitable<void> {
      for (int i = 0; i < 3; ++i) {
        co_await afterCountingSleep(30s);
        ++passes;
      }
    }, asio::detached);
    driver.runFor(61s);
    EXPECT_EQ(passes, 2);
    driver.runUntilIdle();
    EXPECT_EQ(passes, 3);
  }
}

// With no descriptor left for its timer, a counting wait still waits (on the
// host clock) rather than ending at once as if it had been cancelled.
TEST(AfterCountingSleep, WithoutADescriptorItStillWaits) {
  rlimit was{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
  asio::io_context ctx;
  std::optional<bool> ended;
  asio::co_spawn(ctx, [&]() -> asio::awaitable<void> {
    co_await after(1ms);  // the context's own timers are set up before the descriptors run out
    rlimit none = was;
    none.rlim_cur = 0;
    const bool limited = ::setrlimit(RLIMIT_NOFILE, &none) == 0;
    ended = co_await afterCountingSleep(30ms);
    if (limited) ::setrlimit(RLIMIT_NOFILE, &was);
  }, asio::detached);
  ctx.run();
  rlimit now{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
  EXPECT_EQ(now.rlim_cur, was.rlim_cur);
  EXPECT_EQ(ended, true);
}

// A sleep of the machine counts toward a counting wait, not toward the host clock's.
TEST(AfterCountingSleep, TheMachinesSleepCounts) {
  struct Case {
    std::chrono::seconds awake, slept, endsAt;  // endsAt: host time of the counting wait's end
  } cases[] = {{10s, 25s, 10s}, {10s, 5s, 25s}, {0s, 40s, 0s}};
  for (const auto& c : cases) {
    asio::io_context ctx;
    VirtualTimeDriver driver(ctx);
    const auto start = HostClock::now();
    const auto wallStart = HostClock::wallNow();
    const auto countingStart = SleepCountingClock::now();
    std::optional<HostClock::duration> counted, plain;
    asio::co_spawn(ctx, [&]() -> asio::awaitable<void> {
      if (co_await afterCountingSleep(30s)) counted = HostClock::now() - start;
    }, asio::detached);
    asio::co_spawn(ctx, [&]() -> asio::awaitable<void> {
      if (co_await after(30s)) plain = HostClock::now() - start;
    }, asio::detached);
    driver.runFor(c.awake);
    driver.sleepMachine(c.slept);
    EXPECT_EQ(HostClock::now() - start, c.awake);
    EXPECT_EQ(SleepCountingClock::now() - countingStart, c.awake + c.slept);
    EXPECT_EQ(HostClock::wallNow() - wallStart, c.awake + c.slept);
    driver.runUntilIdle();
    EXPECT_EQ(counted, HostClock::duration(c.endsAt));
    EXPECT_EQ(plain, HostClock::duration(30s)) << "the host clock's waits do not count the sleep";
  }
}

// A counting wait still pending when its context goes away leaves nothing behind for the next sleep
// of the machine to wake.
TEST(AfterCountingSleep, AWaitWhoseContextWentAwayIsNotWokenByALaterSleep) {
  {
    asio::io_context gone;
    VirtualTimeDriver driver(gone);
    asio::co_spawn(gone, []() -> asio::awaitable<void> { co_await afterCountingSleep(30s); }, asio::detached);
    driver.runFor(1s);
  }
  asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  bool ended = false;
  asio::co_spawn(ctx, [&]() -> asio::awaitable<void> { ended = co_await afterCountingSleep(10s); }, asio::detached);
  driver.runFor(1s);
  driver.sleepMachine(20s);
  driver.poll();
  EXPECT_TRUE(ended);
}

// A call scheduled counting sleep runs at wake when the machine slept past it,
// and never once cancelled; a cancelled one leaves no deadline behind.
TEST(ScheduleCountingSleep, RunsCountingTheSleepAndNotOnceCancelled) {
  struct Case {
    std::chrono::seconds awake, slept;
    bool cancel;
    std::optional<std::chrono::seconds> ranAt;  // host time of the call
  } cases[] = {{10s, 25s, false, 10s}, {10s, 5s, false, 25s}, {10s, 25s, true, std::nullopt}};
  for (const auto& c : cases) {
    asio::io_context ctx;
    VirtualTimeDriver driver(ctx);
    const auto start = HostClock::now();
    std::optional<HostClock::duration> ranAt;
    auto handle = scheduleCountingSleep(ctx.get_executor(), 30s, [&] { ranAt = HostClock::now() - start; });
    EXPECT_TRUE(handle.active());
    driver.runFor(c.awake);
    if (c.cancel) handle.cancel();
    driver.sleepMachine(c.slept);
    driver.runUntilIdle();
    EXPECT_EQ(ranAt, c.ranAt ? std::optional<HostClock::duration>(*c.ranAt) : std::nullopt);
    EXPECT_FALSE(handle.active());
    EXPECT_EQ(earliestDeadline(), std::nullopt);
  }
}

// A scheduled call that counts sleep ends early after a sleep, and a cancelled one never runs.
TEST(ScheduleCountingSleep, CountsTheMachinesSleepAndCancels) {
  asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  const auto start = HostClock::now();
  std::optional<HostClock::duration> counted, plain;
  int cancelledRan = 0;
  auto a = scheduleCountingSleep(ctx.get_executor(), 30s, [&] { counted = HostClock::now() - start; });
  auto b = schedule(ctx.get_executor(), 30s, [&] { plain = HostClock::now() - start; });
  auto c = scheduleCountingSleep(ctx.get_executor(), 5s, [&] { ++cancelledRan; });
  EXPECT_TRUE(a.active());
  c.cancel();
  EXPECT_FALSE(c.active());
  driver.runFor(10s);
  driver.sleepMachine(15s);
  driver.runUntilIdle();
  EXPECT_EQ(counted, HostClock::duration(15s));
  EXPECT_EQ(plain, HostClock::duration(30s));
  EXPECT_EQ(cancelledRan, 0);
  EXPECT_FALSE(a.active());
  // A sleep past the rest of the wait ends it at once, with no host time passing.
  std::optional<HostClock::duration> covered;
  const auto eStart = HostClock::now();
  auto e = scheduleCountingSleep(ctx.get_executor(), 45s, [&] { covered = HostClock::now() - eStart; });
  driver.runFor(10s);
  EXPECT_FALSE(covered);
  driver.sleepMachine(40s);
  driver.poll();
  EXPECT_EQ(covered, HostClock::duration(10s));
  // Its end is fixed when it is scheduled: a sleep before the wait first runs counts as well.
  bool early = false;
  auto f = scheduleCountingSleep(ctx.get_executor(), 5s, [&] { early = true; });
  driver.sleepMachine(10s);
  driver.poll();
  EXPECT_TRUE(early);
  // A cancel of a pending wait leaves no deadline for the driver to jump to.
  auto d = scheduleCountingSleep(ctx.get_executor(), 1h, [&] { ++cancelledRan; });
  driver.poll();
  d.cancel();
  const auto before = HostClock::now();
  driver.runUntilIdle();
  EXPECT_EQ(HostClock::now(), before);
  EXPECT_EQ(cancelledRan, 0);
}

// A weak hold enqueues like the chain while the chain lives, and drops the job once it is gone.
TEST(SerialTasks, AWeakHoldDropsJobsOnceTheChainIsGone) {
  asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  auto tasks = std::make_unique<SerialTasks>(ctx);
  const SerialTasks::Weak hold = tasks->weak();
  int ran = 0;
  EXPECT_TRUE(hold.enqueue([&]() -> asio::awaitable<void> {
    ++ran;
    co_return;
  }));
  driver.runUntilIdle();
  EXPECT_EQ(ran, 1);
  tasks.reset();
  EXPECT_FALSE(hold.enqueue([&]() -> asio::awaitable<void> {
    ++ran;
    co_return;
  }));
  driver.runUntilIdle();
  EXPECT_EQ(ran, 1);
}

TEST(SerialTasks, JobsRunOneAfterAnotherAndFailuresDoNotStopTheChain) {
  asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  SerialTasks tasks(ctx);
  std::vector<std::string> log;
  std::vector<std::string> failures;
  tasks.setOnFailure([&](const std::string& f) { failures.push_back(f); });
  auto start = HostClock::now();
  auto stamp = [&](const std::string& what) {
    log.push_back(what + "@" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(HostClock::now() - start).count()));
  };
  tasks.enqueue([&]() -> asio::awaitable<void> {
    stamp("a-start");
    co_await after(30s);
    stamp("a-end");
  });
  tasks.enqueue([&]() -> asio::awaitable<void> {
    stamp("b");
    throw std::runtime_error("b broke");
    co_return;
  });
  tasks.enqueue([&]() -> asio::awaitable<void> {
    stamp("c-start");
    co_await after(1s);
    stamp("c-end");
  });
  EXPECT_EQ(tasks.length(), 3u);
  driver.runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"a-start@0", "a-end@30", "b@30", "c-start@30", "c-end@31"}));
  EXPECT_EQ(failures, std::vector<std::string>{"b broke"});
  EXPECT_EQ(tasks.length(), 0u);
  // The chain restarts after running dry.
  tasks.enqueue([&]() -> asio::awaitable<void> {
    stamp("d");
    co_return;
  });
  driver.runUntilIdle();
  EXPECT_EQ(log.back(), "d@31");
}

TEST(Box, WithReturnsAndMutates) {
  Box<std::vector<int>> box;
  box.with([](auto& v) { v.push_back(3); });
  EXPECT_EQ(box.with([](const auto& v) { return v.size(); }), 1u);
  auto old = box.exchange({1, 2});
  EXPECT_EQ(old, std::vector<int>{3});
  EXPECT_EQ(box.get(), (std::vector<int>{1, 2}));
}

TEST(VirtualTime, AWaitLeftInADestroyedContextDoesNotHoldUpTheNextDriver) {
  Scheduled leftover;
  {
    asio::io_context old;
    VirtualTimeDriver driver(old);
    leftover = schedule(old.get_executor(), 1h, [] {});
  }  // the context goes with its pending handler; the handle outlives it
  EXPECT_FALSE(earliestDeadline());
  asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  int ran = 0;
  schedule(ctx.get_executor(), 5s, [&] { ++ran; });
  driver.runUntilIdle();
  EXPECT_EQ(ran, 1);
}

// A context that lives in a static made before the first wait (a background
// queue, say) is torn down at exit after the book of deadlines would be, with
// a timer still pending: dropping that timer must not touch a destroyed book.
TEST(VirtualTimeDeathTest, ATimerStillPendingInAStaticContextAtExitIsDroppedCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static asio::io_context lateContext;  // made before the book of deadlines
        for (int i = 0; i < 64; ++i) schedule(lateContext.get_executor(), std::chrono::hours(1), [] {});
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A timer of a context nobody runs here stays due for ever; a loop of this
// context that runs at every step must still see time move on past it.
TEST(VirtualTime, AnotherContextsDueTimerDoesNotHoldTimeStill) {
  asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  asio::io_context elsewhere;  // never run
  schedule(elsewhere.get_executor(), 2s, [] {});
  int ticks = 0;
  asio::co_spawn(
      ctx,
      [&]() -> asio::awaitable<void> {
        for (;;) {
          co_await after(1s);
          ++ticks;
          asio::post(ctx, [] {});  // something to run at every step
        }
      },
      asio::detached);
  driver.runFor(30s);
  EXPECT_EQ(ticks, 30);
  driver.runFor(5s);
  EXPECT_EQ(ticks, 35);
}
