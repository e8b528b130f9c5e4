#include <gtest/gtest.h>

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <thread>

#include "CorvaneCore/Async.h"
#include "CorvaneQtBase/QtMainExecutor.h"
#include "ShellFixture.h"

namespace corvane::qtmainexecutortest {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// The io_context's own thread waits on the timers; the Qt loop runs the work.
struct QtMainExecutorTest : ::testing::Test {
  asio::io_context ctx;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard{ctx.get_executor()};
  std::thread reactor;

  void SetUp() override {
    shelltest::application();
    reactor = std::thread([this] { ctx.run(); });
  }
  void TearDown() override {
    guard.reset();
    ctx.stop();
    reactor.join();
  }
  // Runs the Qt loop until `done` is set (or a generous bound, which fails the test).
  void runUntil(const bool& done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (done) loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(done);
  }
};

TEST_F(QtMainExecutorTest, ACoroutineAwaitingAfterResumesOnTheGuiThread) {
  auto queue = QtMainQueue::make();
  asio::any_io_executor main = QtMainExecutor(queue, ctx);
  QThread* gui = QThread::currentThread();
  QThread* before = nullptr;
  QThread* resumed = nullptr;
  bool waited = false, done = false;
  asio::co_spawn(
      main,
      [&]() -> asio::awaitable<void> {
        before = QThread::currentThread();
        waited = co_await after(5ms);
        resumed = QThread::currentThread();
      },
      [&](std::exception_ptr) { done = true; });
  runUntil(done);
  EXPECT_EQ(before, gui);
  EXPECT_EQ(resumed, gui);
  EXPECT_TRUE(waited);
}

TEST_F(QtMainExecutorTest, WorkPostedFromOtherThreadsRunsInOrderAndNothingAfterClose) {
  auto queue = QtMainQueue::make();
  asio::any_io_executor main = QtMainExecutor(queue, ctx);
  std::vector<int> order;
  bool done = false;
  std::thread poster([&] {
    for (int i = 0; i < 5; ++i) asio::post(main, [&order, i] { order.push_back(i); });
    asio::post(main, [&] { done = true; });
  });
  poster.join();
  runUntil(done);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));

  // Once closed, queued and later work is dropped: its handler is destroyed, never run.
  auto held = std::make_shared<int>(0);
  asio::post(main, [held, &order] { order.push_back(99); });
  queue->close();
  asio::post(main, [held, &order] { order.push_back(100); });
  shelltest::settle();
  EXPECT_EQ(order.size(), 5u);
  EXPECT_EQ(held.use_count(), 1);
}

}  // namespace corvane::qtmainexecutortest
