// Blocking jobs owned by an io_context: they run at once, side by side, hand
// their answers back, and the context's end waits for the ones still running.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "CorvaneCore/ContextThreads.h"

namespace context_threads_tests {

using namespace corvane;
using namespace std::chrono_literals;
namespace asio = boost::asio;

// Where the jobs meet: each waits until all of them have started (jobs run one after another would never all be in),
// then, if told to, until they are let go.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  int in = 0;
  bool hold = false;
  bool released = false;

  // True when all `n` were in together; the wait is only a guard against a hang.
  bool enter(int n) {
    std::unique_lock l(m);
    ++in;
    cv.notify_all();
    const bool together = cv.wait_for(l, 20s, [&] { return in >= n; });
    cv.wait(l, [&] { return !hold || released; });
    return together;
  }
  void waitForAll(int n) {
    std::unique_lock l(m);
    cv.wait_for(l, 20s, [&] { return in >= n; });
  }
  void release() {
    std::lock_guard l(m);
    released = true;
    cv.notify_all();
  }
};

// Lets the held jobs go as the context ends. Services shut down newest first, so this one, made after the jobs'
// own, goes before them: the jobs are still running when their service's end comes.
struct ReleaseAtEnd final : asio::execution_context::service {
  using key_type = ReleaseAtEnd;
  static inline asio::execution_context::id id;
  ReleaseAtEnd(asio::execution_context& owner, Gate& gate) : service(owner), gate(gate) {}
  void shutdown() override { gate.release(); }
  Gate& gate;
};

TEST(ContextThreads, JobsRunSideBySideAnswerTheirContextAndItsEndWaitsForThem) {
  struct Case {
    const char* name;
    int jobs;
    bool contextEndsWhileRunning;
    bool throughRunner;
  };
  const Case cases[] = {
      {"one job answers", 1, false, false},
      {"many jobs answer", 6, false, true},
      {"one job outlives its context's run", 1, true, true},
      {"many jobs outlive their context's run", 6, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Gate gate;
    gate.hold = c.contextEndsWhileRunning;
    std::atomic<int> together = 0, finished = 0, answered = 0, answeredElsewhere = 0;
    // Held by each job and each answer it posts: once the context is gone, nothing of theirs is left.
    auto token = std::make_shared<int>(0);
    {
      asio::io_context ctx;
      auto work = asio::make_work_guard(ctx);
      auto runner = ContextThreads::runner(ctx);
      const auto caller = std::this_thread::get_id();
      for (int i = 0; i < c.jobs; ++i) {
        ContextThreads::Job job = [&, token] {
          if (gate.enter(c.jobs)) ++together;
          ++finished;
          asio::post(ctx, [&, token] {
            if (std::this_thread::get_id() != caller) ++answeredElsewhere;
            if (++answered == c.jobs) work.reset();
          });
        };
        if (c.throughRunner)
          runner(std::move(job));
        else
          ContextThreads::run(ctx, std::move(job));
      }
      if (c.contextEndsWhileRunning) {
        asio::make_service<ReleaseAtEnd>(ctx, gate);
        gate.waitForAll(c.jobs);
        EXPECT_EQ(finished, 0);
      } else {
        ctx.run();
        EXPECT_EQ(answered, c.jobs);
      }
    }
    EXPECT_EQ(together, c.jobs);
    EXPECT_EQ(finished, c.jobs);
    // Answers of jobs that ended with the context are dropped with its queue, never run.
    EXPECT_EQ(answered, c.contextEndsWhileRunning ? 0 : c.jobs);
    EXPECT_EQ(answeredElsewhere, 0);
    EXPECT_EQ(token.use_count(), 1);
  }
}

// A job blocked on a pipe that nobody would ever write: its wake closes the pipe as the context
// ends, so the end does not hang, and what it posts then is dropped.
TEST(ContextThreads, AJobThatWaitsWithoutEndIsWokenByItsContextsEnd) {
  std::atomic<int> read = 0, answered = 0, woken = 0;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::atomic<int> writeEnd = fds[1];
  Gate gate;
  {
    asio::io_context ctx;
    ContextThreads::run(
        ctx,
        [&, in = fds[0]] {
          gate.enter(1);
          char byte;
          while (::read(in, &byte, 1) > 0) {
          }
          ::close(in);
          ++read;
          asio::post(ctx, [&] { ++answered; });
        },
        [&] {
          ++woken;
          ::close(writeEnd.exchange(-1));
        });
    // A job that ends by itself has no wake to call.
    ContextThreads::run(ctx, [] {});
    gate.waitForAll(1);
    EXPECT_EQ(read, 0);
  }
  EXPECT_EQ(woken, 1);
  EXPECT_EQ(read, 1);
  EXPECT_EQ(answered, 0);
  EXPECT_EQ(writeEnd, -1);
}

}  // namespace context_threads_tests
