// The shared queues of a level: short jobs and timers on one thread of the
// level, blocking jobs on threads of their own that take the level first, and
// under virtual time all of it on the driver's context.
#include <gtest/gtest.h>

#include <pthread.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/ContextThreads.h"
#include "CorvaneCore/GlobalQueue.h"
#include "CorvaneCore/ThreadPriority.h"
#include "ThreadSeen.h"

using namespace corvane;
using corvane::coretest::Seen;
using corvane::coretest::here;
using namespace std::chrono_literals;
namespace asio = boost::asio;

namespace {

// What a job handed to `run` sees; the wait only keeps a broken queue from hanging the run.
Seen seenThrough(const std::function<void(std::function<void()>)>& run) {
  auto p = std::make_shared<std::promise<Seen>>();
  auto f = p->get_future();
  run([p] { p->set_value(here()); });
  EXPECT_EQ(f.wait_for(30s), std::future_status::ready);
  return f.get();
}

}  // namespace

TEST(GlobalQueue, EachLevelRunsOnThreadsOfItsNameAndNiceValue) {
  asio::io_context ctx;
  struct Row {
    QueuePriority priority;
    const char* name;
  };
  const Row rows[] = {
      {QueuePriority::userInteractive, "vorn.interact"},
      {QueuePriority::userInitiated, "vorn.initiated"},
      {QueuePriority::utility, "vorn.utility"},
      {QueuePriority::background, "vorn.background"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(GlobalQueue::threadName(r.priority), r.name);
    const auto ex = GlobalQueue::executor(ctx, r.priority);
    // Short jobs: one thread of the level, the same for every job.
    const auto first = seenThrough([&](std::function<void()> job) { asio::post(ex, std::move(job)); });
    const auto second = seenThrough([&](std::function<void()> job) { asio::post(ex, std::move(job)); });
    EXPECT_EQ(first.name, r.name);
    EXPECT_EQ(first.nice, ThreadPriority::niceFor(r.priority)) << r.name;
    EXPECT_EQ(first.thread, second.thread) << r.name;
    EXPECT_NE(first.thread, std::this_thread::get_id());
    // A timer of the level's queue fires there too.
    auto fired = std::make_shared<std::promise<Seen>>();
    auto when = fired->get_future();
    auto timer = schedule(ex, 1ms, [fired] { fired->set_value(here()); });
    ASSERT_EQ(when.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(when.get().thread, first.thread) << r.name;
    // Blocking jobs: a thread of their own each, at the level.
    const auto run = GlobalQueue::runner(ctx, r.priority);
    const auto blocking = seenThrough(run);
    EXPECT_EQ(blocking.name, r.name);
    EXPECT_EQ(blocking.nice, ThreadPriority::niceFor(r.priority)) << r.name;
    EXPECT_NE(blocking.thread, first.thread);
  }
  // The pool's own level has no queue of its own: its jobs are the context's.
  EXPECT_EQ(GlobalQueue::threadName(QueuePriority::unspecified), "");
  EXPECT_TRUE(GlobalQueue::executor(ctx, QueuePriority::unspecified) == asio::any_io_executor(ctx.get_executor()));
}

TEST(GlobalQueue, AtLevelMovesAwayJobsToTheLevelAndLeavesJobsRunInPlaceAlone) {
  asio::io_context ctx;
  const auto before = here();
  // Run in place: the caller's own thread keeps its name and nice value.
  const auto inPlace = GlobalQueue::atLevel([](std::function<void()> job) { job(); }, QueuePriority::utility);
  const auto same = seenThrough(inPlace);
  EXPECT_EQ(same.thread, std::this_thread::get_id());
  EXPECT_EQ(same.nice, before.nice);
  EXPECT_EQ(same.name, before.name);
  // Run away, on a thread of ContextThreads: that thread takes the level.
  const auto away = GlobalQueue::atLevel(ContextThreads::runner(ctx), QueuePriority::userInitiated);
  const auto there = seenThrough(away);
  EXPECT_NE(there.thread, std::this_thread::get_id());
  EXPECT_EQ(there.name, "vorn.initiated");
  EXPECT_EQ(there.nice, ThreadPriority::niceFor(QueuePriority::userInitiated));
  // No runner stays no runner, so a caller's own fallback still applies.
  EXPECT_FALSE(GlobalQueue::atLevel(nullptr, QueuePriority::utility));
}

TEST(GlobalQueue, UnderVirtualTimeEveryLevelRunsOnTheDriversContext) {
  asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  const auto me = std::this_thread::get_id();
  std::optional<std::thread::id> timerRan, jobRan;
  auto timer = schedule(GlobalQueue::executor(ctx, QueuePriority::utility), 2s,
                        [&] { timerRan = std::this_thread::get_id(); });
  GlobalQueue::runner(ctx, QueuePriority::userInitiated)([&] { jobRan = std::this_thread::get_id(); });
  EXPECT_FALSE(jobRan) << "posted, not run at once";
  driver.runFor(1s);
  EXPECT_EQ(jobRan, me);
  EXPECT_FALSE(timerRan);
  driver.runFor(1s);
  EXPECT_EQ(timerRan, me);
}

// The host stops its runtime and then frees what its jobs use (the engine, the platform): a blocking job
// or a level's job still running at the stop must end before the stop returns, and what it hands back
// to the stopped pool is dropped.
TEST(RuntimeStop, WaitsForABlockingJobThatItsWakeEnds) {
  std::latch running(1), gate(1);
  std::atomic<bool> ended{false};
  auto owner = std::make_unique<std::string>("owner");
  std::string seen;
  Runtime runtime{1};
  runtime.start();
  ContextThreads::run(
      runtime.context(),
      [&, owned = owner.get()] {
        running.count_down();
        gate.wait();
        seen = *owned;  // freed right after the stop, were the job still running then
        ended = true;
      },
      [&] { gate.count_down(); });
  running.wait();
  runtime.stop();
  EXPECT_TRUE(ended) << "the stop returned with the job still waiting";
  owner.reset();
  EXPECT_EQ(seen, "owner");
}

TEST(RuntimeStop, WaitsForALevelsBlockingAndShortJobsAndDropsWhatTheyHandBack) {
  std::latch running(2), gate(1);
  std::atomic<bool> blockingEnded{false}, shortEnded{false}, answered{false}, lateRan{false};
  std::optional<Runtime> runtime{std::in_place, 1};
  runtime->start();
  auto& ctx = runtime->context();
  GlobalQueue::runner(ctx, QueuePriority::utility)([&] {
    running.count_down();
    gate.wait();
    blockingEnded = true;
    asio::post(ctx, [&] { answered = true; });
  });
  asio::post(GlobalQueue::executor(ctx, QueuePriority::userInitiated), [&] {
    running.count_down();
    gate.wait();
    shortEnded = true;
  });
  running.wait();
  // Nothing the stop does opens the gate: it opens from outside, while the stop waits (or, on a slow
  // machine, before the stop begins, which then only finds the jobs done).
  std::thread opener([&] {
    std::this_thread::sleep_for(100ms);
    gate.count_down();
  });
  runtime->stop();
  EXPECT_TRUE(blockingEnded) << "the stop returned with the blocking job still running";
  EXPECT_TRUE(shortEnded) << "the stop returned with the level's job still running";
  opener.join();
  // After the stop a level's work goes to the stopped context and never runs.
  asio::post(GlobalQueue::executor(ctx, QueuePriority::utility), [&] { lateRan = true; });
  runtime.reset();
  EXPECT_FALSE(answered) << "the stopped pool ran the job's answer";
  EXPECT_FALSE(lateRan);
}

// A level's pool: several threads of its name at its level, one pool per name and context, and
// under virtual time the driver's context itself.
TEST(GlobalQueue, APoolRunsItsJobsAtOnceOnThreadsOfItsNameAndLevel) {
  asio::io_context ctx;
  const auto pool = GlobalQueue::pool(ctx, "vorn.test-pool", QueuePriority::userInitiated, 2);
  ASSERT_TRUE(pool);
  EXPECT_NE(pool.get(), &ctx);
  EXPECT_EQ(GlobalQueue::pool(ctx, "vorn.test-pool", QueuePriority::userInitiated, 2), pool);
  // Each job waits for the other: only two threads at once let both end.
  std::promise<Seen> a, b;
  std::shared_future<void> aStarted, bStarted;
  std::promise<void> aIn, bIn;
  aStarted = aIn.get_future().share();
  bStarted = bIn.get_future().share();
  asio::post(*pool, [&] {
    aIn.set_value();
    bStarted.wait_for(30s);
    a.set_value(here());
  });
  asio::post(*pool, [&] {
    bIn.set_value();
    aStarted.wait_for(30s);
    b.set_value(here());
  });
  auto fa = a.get_future(), fb = b.get_future();
  ASSERT_EQ(fa.wait_for(30s), std::future_status::ready);
  ASSERT_EQ(fb.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(bStarted.wait_for(0s), std::future_status::ready);
  const auto sa = fa.get(), sb = fb.get();
  EXPECT_NE(sa.thread, sb.thread);
  for (const auto& s : {sa, sb}) {
    EXPECT_EQ(s.name, "vorn.test-pool");
    EXPECT_EQ(s.nice, ThreadPriority::niceFor(QueuePriority::userInitiated));
  }
  // The pool's own level names no pool: its work is the context's.
  EXPECT_EQ(GlobalQueue::pool(ctx, "vorn.test-none", QueuePriority::unspecified).get(), &ctx);

  asio::io_context virtualCtx;
  VirtualTimeDriver driver(virtualCtx);
  const auto underDriver = GlobalQueue::pool(virtualCtx, "vorn.test-pool", QueuePriority::userInitiated);
  EXPECT_EQ(underDriver.get(), &virtualCtx);
  EXPECT_EQ(underDriver.use_count(), 0) << "the caller's own context is held by nobody";
}

// The pool's threads end with the runtime's run, before anything the host owns is taken apart;
// what is still queued there goes with the context, and a socket made on the pool may be kept
// past the context's end by what holds the pool with it, as a link does.
TEST(GlobalQueue, APoolEndsWithTheRuntimeAndOutlivesWhatIsMadeOnIt) {
  struct Held {
    std::shared_ptr<asio::io_context> pool;  // first, so it goes last
    asio::ip::tcp::socket socket;
  };
  auto queued = std::make_shared<int>(0);
  std::atomic<bool> ran{false};
  std::shared_ptr<Held> kept;
  std::weak_ptr<asio::io_context> weakPool;
  {
    Runtime runtime{1};
    runtime.start();
    auto pool = GlobalQueue::pool(runtime.context(), "vorn.test-pool", QueuePriority::userInitiated);
    weakPool = pool;
    kept = std::make_shared<Held>(Held{pool, asio::ip::tcp::socket(*pool)});
    kept->socket.open(asio::ip::tcp::v4());
    // A timer's handler holds the pool, as a link's pending read holds the link.
    auto timer = std::make_shared<asio::steady_timer>(*pool, std::chrono::hours(1));
    timer->async_wait([timer, pool](const boost::system::error_code&) {});
    runtime.stop();
    asio::post(*pool, [queued, &ran] { ran = true; });
    EXPECT_EQ(queued.use_count(), 2);
  }
  EXPECT_FALSE(ran) << "nothing runs on the pool once the runtime stopped";
  EXPECT_EQ(queued.use_count(), 1) << "the queued job went with the context";
  ASSERT_TRUE(kept->socket.is_open());
  boost::system::error_code ec;
  kept->socket.close(ec);
  EXPECT_FALSE(ec);
  EXPECT_FALSE(weakPool.expired()) << "held with the socket";
  kept.reset();
  EXPECT_TRUE(weakPool.expired()) << "the timer's hold went with the context's end";
}
