// The engine's serial chain under virtual time: order, failure and waiting.
#include <gtest/gtest.h>

#include <stdexcept>

#include "EngineFixture.h"

namespace corvane::test {
namespace {

namespace asio = boost::asio;

class SerialChain : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    build();
  }
  SerialTasks& serial() { return engine->core().serial; }
  std::string at() const {
    static const auto start = HostClock::now();
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(HostClock::now() - start).count());
  }
};

TEST_F(SerialChain, AFailingJobDoesNotStopTheNextAndIsLogged) {
  serial().enqueue([this]() -> asio::awaitable<void> {
    journal.add("A");
    throw std::runtime_error("janela sumiu");
    co_return;
  });
  serial().enqueue([this]() -> asio::awaitable<void> {
    journal.add("B");
    co_return;
  });
  driver->runUntilIdle();
  EXPECT_EQ(journal.all(), (std::vector<std::string>{"A", "log tarefa em série falhou · janela sumiu", "B"}));
  EXPECT_EQ(serial().length(), 0u);
}

TEST_F(SerialChain, AJobThatWaitsHoldsTheNextBack) {
  at();
  serial().enqueue([this]() -> asio::awaitable<void> {
    journal.add("A begins at " + at());
    co_await after(std::chrono::seconds(30));
    journal.add("A ends at " + at());
  });
  serial().enqueue([this]() -> asio::awaitable<void> {
    journal.add("B begins at " + at());
    co_return;
  });
  bool probed = false;
  engine->probeQueue([&] { probed = true; });

  driver->runFor(std::chrono::seconds(29));
  EXPECT_EQ(journal.all(), std::vector<std::string>{"A begins at 0"});
  EXPECT_FALSE(probed);
  EXPECT_EQ(serial().length(), 3u);

  driver->runUntilIdle();
  EXPECT_EQ(journal.all(), (std::vector<std::string>{"A begins at 0", "A ends at 30", "B begins at 30"}));
  EXPECT_TRUE(probed);
}

TEST_F(SerialChain, AJobOnAnIdleChainStartsAtOnce) {
  bool ran = false;
  engine->probeQueue([&] { ran = true; });
  driver->poll();
  EXPECT_TRUE(ran);
}

TEST_F(SerialChain, JobsFromTwoThreadsNeverOverlap) {
  std::atomic<int> running{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> done{0};
  auto job = [&]() -> asio::awaitable<void> {
    if (running.fetch_add(1) != 0) overlaps.fetch_add(1);
    co_await after(std::chrono::milliseconds(10));
    running.fetch_sub(1);
    done.fetch_add(1);
  };
  std::thread a([&] {
    for (int i = 0; i < 50; ++i) serial().enqueue(job);
  });
  std::thread b([&] {
    for (int i = 0; i < 50; ++i) serial().enqueue(job);
  });
  a.join();
  b.join();
  driver->runUntilIdle();
  EXPECT_EQ(done.load(), 100);
  EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
}  // namespace corvane::test
