// A serial queue's turn held across a step's awaits: what is posted to the queue meanwhile waits, in
// order, until the step ends, as it would behind a job that blocked the queue's thread.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "CorvaneCore/Async.h"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

struct Journal {
  std::mutex lock;
  std::vector<std::string> lines;
  void note(std::string line) {
    std::lock_guard guard(lock);
    lines.push_back(std::move(line));
  }
  std::vector<std::string> all() {
    std::lock_guard guard(lock);
    return lines;
  }
};

}  // namespace

TEST(SerialQueueTurn, JobsAndStepsPostedWhileAStepHoldsTheTurnRunAfterItInTheirOrder) {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  SerialQueue queue(ctx, "turns");
  Journal journal;
  const auto start = HostClock::now();
  auto at = [&] { return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(HostClock::now() - start).count()); };
  queue.post([&] { journal.note("A"); });
  queue.holdTurn([&]() -> boost::asio::awaitable<void> {
    journal.note("s1@" + at());
    // Posted from inside the step: it waits too, behind what was posted before it.
    queue.post([&] { journal.note("D"); });
    co_await after(1s);
    journal.note("s2@" + at());
    co_await after(1s);
    journal.note("s3@" + at());
  });
  queue.post([&] { journal.note("B"); });
  queue.holdTurn([&]() -> boost::asio::awaitable<void> {
    journal.note("t1@" + at());
    co_await after(1s);
    journal.note("t2@" + at());
  });
  queue.post([&] { journal.note("C"); });
  driver.runUntilIdle();
  EXPECT_EQ(journal.all(),
            (std::vector<std::string>{"A", "s1@0", "s2@1", "s3@2", "B", "t1@2", "t2@3", "C", "D"}));

  // The turn is free again: a job runs at once, not behind a step that ended.
  queue.post([&] { journal.note("E"); });
  driver.poll();
  EXPECT_EQ(journal.all().back(), "E");
}

TEST(SerialQueueTurn, OnItsOwnThreadInRealTimeAndPastAStepThatThrows) {
  boost::asio::io_context ctx;  // never run: the queue's thread runs everything
  SerialQueue queue(ctx, "vorn.turns", QueuePriority::utility);
  ASSERT_TRUE(queue.ownThread());
  Journal journal;
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  queue.holdTurn([&]() -> boost::asio::awaitable<void> {
    journal.note("s1");
    co_await after(20ms);
    journal.note("s2");
    throw std::runtime_error("the step fails");
  });
  queue.post([&] { journal.note("B"); });
  queue.holdTurn([&]() -> boost::asio::awaitable<void> {
    co_await after(5ms);
    journal.note("t");
  });
  queue.post([&, done] {
    journal.note("C");
    done->set_value();
  });
  ASSERT_EQ(finished.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(journal.all(), (std::vector<std::string>{"s1", "s2", "B", "t", "C"}));
}
