// Queues that name a priority run on threads of their own at that priority;
// the levels keep their order whether or not the process may raise one.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/ThreadPriority.h"
#include "ThreadSeen.h"

using namespace corvane;
using corvane::coretest::Seen;
using corvane::coretest::here;
using namespace std::chrono_literals;
namespace asio = boost::asio;

namespace {

// What a job on `queue` sees; the wait only keeps a broken queue from hanging the run.
Seen onQueue(SerialQueue& queue) {
  std::promise<Seen> p;
  auto f = p.get_future();
  queue.post([&] { p.set_value(here()); });
  EXPECT_EQ(f.wait_for(30s), std::future_status::ready);
  return f.get();
}

}  // namespace

TEST(ThreadPriority, LevelsKeepTheirOrderWithOrWithoutTheRightToRaise) {
  struct Row {
    QueuePriority priority;
    int base;
    bool mayRaise;
    int nice;
  };
  const std::vector<Row> rows{
      {QueuePriority::userInteractive, 0, true, -4},  {QueuePriority::userInitiated, 0, true, -2},
      {QueuePriority::unspecified, 0, true, 0},       {QueuePriority::utility, 0, true, 4},
      {QueuePriority::background, 0, true, 8},
      // Without the right, the top level stays at the process's own value and the rest move down.
      {QueuePriority::userInteractive, 0, false, 0},  {QueuePriority::userInitiated, 0, false, 2},
      {QueuePriority::unspecified, 0, false, 4},      {QueuePriority::utility, 0, false, 8},
      {QueuePriority::background, 0, false, 12},
      // Around a process started under `nice`, and within the kernel's range.
      {QueuePriority::userInteractive, 10, false, 10}, {QueuePriority::background, 10, false, 19},
      {QueuePriority::userInteractive, -18, true, -20},
  };
  for (const auto& r : rows)
    EXPECT_EQ(ThreadPriority::niceFor(r.priority, r.base, r.mayRaise), r.nice)
        << static_cast<int>(r.priority) << " base " << r.base << " raise " << r.mayRaise;
}

TEST(ThreadPriority, AQueueThatNamesAPriorityRunsOnAThreadOfItsOwnAtIt) {
  asio::io_context ctx;  // never run: the queue's jobs run without it
  struct Row {
    std::string label;
    QueuePriority priority;
    std::string threadName;
  };
  const std::vector<Row> rows{
      {"com.qorm.vorn.video-encoder", QueuePriority::userInteractive, "video-encoder"},
      {"com.qorm.vorn.video-encoder.warm", QueuePriority::userInitiated, "video-encoder.w"},
      {"corvane.badge", QueuePriority::utility, "corvane.badge"},
  };
  for (const auto& r : rows) {
    SerialQueue queue(ctx, r.label, r.priority);
    EXPECT_TRUE(queue.ownThread()) << r.label;
    EXPECT_EQ(queue.priority(), r.priority) << r.label;
    const auto seen = onQueue(queue);
    EXPECT_NE(seen.thread, std::this_thread::get_id()) << r.label;
    EXPECT_EQ(seen.nice, ThreadPriority::niceFor(r.priority)) << r.label;
    EXPECT_EQ(seen.policy, SCHED_OTHER) << r.label;
    EXPECT_EQ(seen.name, r.threadName) << r.label;
  }
  // The order holds on this machine, whatever it lets the process do.
  EXPECT_LT(ThreadPriority::niceFor(QueuePriority::userInteractive), ThreadPriority::niceFor(QueuePriority::unspecified));
  EXPECT_LT(ThreadPriority::niceFor(QueuePriority::unspecified), ThreadPriority::niceFor(QueuePriority::utility));
}

TEST(ThreadPriority, JobsOnAQueueOfItsOwnRunOneAtATimeInOrder) {
  asio::io_context ctx;
  SerialQueue queue(ctx, "com.qorm.vorn.video-encoder", QueuePriority::userInteractive);
  std::vector<int> order;  // touched only by the queue's jobs, which never overlap
  std::vector<std::thread::id> threads;
  for (int i = 0; i < 50; ++i)
    queue.post([&, i] {
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
    });
  onQueue(queue);
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  for (auto t : threads) EXPECT_EQ(t, threads.front());
}

TEST(ThreadPriority, TheSharedPoolRunsAtTheLevelOfTheRest) {
  Runtime runtime(2);
  runtime.start();
  SerialQueue plain(runtime.context(), "com.qorm.vorn.desk");
  EXPECT_FALSE(plain.ownThread());
  SerialQueue encoder(runtime.context(), "com.qorm.vorn.video-encoder", QueuePriority::userInteractive);
  const auto pool = onQueue(plain);
  const auto own = onQueue(encoder);
  EXPECT_EQ(pool.nice, ThreadPriority::niceFor(QueuePriority::unspecified));
  EXPECT_LT(own.nice, pool.nice);
  EXPECT_NE(own.thread, pool.thread);
  runtime.stop();
}

TEST(ThreadPriority, InVirtualTimeEveryQueueRunsOnTheDriversContext) {
  asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  SerialQueue queue(ctx, "com.qorm.vorn.video-encoder", QueuePriority::userInteractive);
  EXPECT_FALSE(queue.ownThread());
  std::thread::id ran;
  queue.post([&] { ran = std::this_thread::get_id(); });
  EXPECT_EQ(ran, std::thread::id{});  // not before the driver runs it
  driver.poll();
  EXPECT_EQ(ran, std::this_thread::get_id());
}

TEST(ThreadPriority, AQueueLetGoFromItsOwnThreadEndsCleanly) {
  asio::io_context ctx;
  auto queue = std::make_shared<SerialQueue>(ctx, "com.qorm.vorn.video-encoder", QueuePriority::userInteractive);
  std::promise<void> gone;
  auto f = gone.get_future();
  // The job holds the last hold on its own queue.
  queue->post([keep = queue, &gone]() mutable {
    keep.reset();
    gone.set_value();
  });
  queue.reset();
  EXPECT_EQ(f.wait_for(30s), std::future_status::ready);
}
