#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <future>
#include <optional>

#include "CorvaneApp/BlockingJobs.h"

using namespace corvane;

// The host's shutdown: a check still blocked when the host quits posts its
// answer to the host's io_context once it ends. Joining the jobs before the
// context goes means that post lands in a live context (under the address
// sanitizer a post into a freed one is reported).
TEST(BlockingJobsTest, JoinWaitsForAJobStillRunningSoItsPostFindsTheContext) {
  std::promise<void> gate;
  auto opened = gate.get_future().share();
  std::thread::id ranOn;
  int answers = 0;
  {
    std::optional<boost::asio::io_context> ctx(std::in_place);
    BlockingJobs jobs;
    jobs.run([&, opened, c = &*ctx] {
      ranOn = std::this_thread::get_id();
      opened.wait();
      boost::asio::post(*c, [&] { ++answers; });
    });
    gate.set_value();
    jobs.join();
    EXPECT_NE(ranOn, std::this_thread::get_id());
    // The post happened before `join` returned: it is waiting in the context.
    EXPECT_EQ(ctx->poll(), 1u);
    EXPECT_EQ(answers, 1);
    ctx.reset();
  }
}

TEST(BlockingJobsTest, EveryJobRunsOnceAndJobsAfterJoinRunOnTheCaller) {
  std::atomic<int> ran{0};
  std::vector<std::promise<void>> gates(5);
  BlockingJobs jobs;
  // Jobs over before later ones start are reaped along the way; none is lost.
  for (auto& g : gates) {
    auto f = g.get_future().share();
    jobs.run([&ran, f] {
      f.wait();
      ++ran;
    });
  }
  for (auto& g : gates) g.set_value();
  for (int i = 0; i < 5; ++i) jobs.run([&ran] { ++ran; });
  jobs.join();
  EXPECT_EQ(ran.load(), 10);

  std::thread::id lateOn;
  jobs.run([&] { lateOn = std::this_thread::get_id(); });
  EXPECT_EQ(lateOn, std::this_thread::get_id());
}
