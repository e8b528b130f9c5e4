// Running an install script's process: lines in the order written, the exact environment, the end.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "InstallerTestKit.h"

namespace corvane {
namespace {

using installer_test::finish;

TEST(ProcessLineCutter, KeepsEmptyLinesAndCarriageReturns) {
  ProcessLineCutter cutter;
  EXPECT_EQ(cutter.add("a\n\nb\r\nc"), (std::vector<std::string>{"a", "", "b\r"}));
  EXPECT_EQ(cutter.add("d\n\xff\n"), (std::vector<std::string>{"cd", "\xEF\xBF\xBD"}));
  EXPECT_EQ(cutter.add("tail"), (std::vector<std::string>{}));
  EXPECT_EQ(cutter.finish(), (std::vector<std::string>{"tail"}));
  EXPECT_EQ(cutter.finish(), (std::vector<std::string>{}));
}

struct SeenLines {
  std::mutex lock;
  std::vector<std::string> lines;
  ProcessRunning::OnLine sink() {
    return [this](const std::string& l) {
      std::lock_guard g(lock);
      lines.push_back(l);
    };
  }
};

TEST(SystemProcessRunner, LinesOfBothStreamsInOrderAndTheStatus) {
  boost::asio::io_context ctx;
  SystemProcessRunner runner;
  SeenLines seen;
  auto status = finish(ctx, runner.run("/bin/sh", {"-c", "echo out; echo err >&2; printf '\\n\\r\\nlast'; exit 7"},
                                       {{"PATH", "/usr/bin:/bin"}}, seen.sink()));
  ASSERT_TRUE(status) << status.error().description;
  EXPECT_EQ(status.value(), 7);
  EXPECT_EQ(seen.lines, (std::vector<std::string>{"out", "err", "", "\r", "last"}));
}

TEST(SystemProcessRunner, ExactlyTheGivenEnvironment) {
  ::setenv("VORN_RUNNER_LEAK", "1", 1);
  boost::asio::io_context ctx;
  SystemProcessRunner runner;
  SeenLines seen;
  auto status = finish(ctx, runner.run("/usr/bin/env", {}, {{"ONLY", "this"}}, seen.sink()));
  ::unsetenv("VORN_RUNNER_LEAK");
  ASSERT_TRUE(status);
  EXPECT_EQ(status.value(), 0);
  EXPECT_EQ(seen.lines, (std::vector<std::string>{"ONLY=this"}));
}

// The script reads the host's own standard input, not the null device.
TEST(SystemProcessRunner, TheHostsOwnStandardInput) {
  char path[] = "/tmp/vorn-runner-stdin-XXXXXX";
  const int file = ::mkstemp(path);
  ASSERT_GE(file, 0);
  ::unlink(path);
  const std::string body = "from the host\n";
  ASSERT_EQ(::write(file, body.data(), body.size()), static_cast<ssize_t>(body.size()));
  ASSERT_EQ(::lseek(file, 0, SEEK_SET), 0);
  const int saved = ::dup(0);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(::dup2(file, 0), 0);
  boost::asio::io_context ctx;
  SystemProcessRunner runner;
  SeenLines seen;
  auto status = finish(ctx, runner.run("/bin/sh", {"-c", "read line; echo \"got $line\""}, {{"PATH", "/usr/bin:/bin"}},
                                       seen.sink()));
  ::dup2(saved, 0);
  ::close(saved);
  ::close(file);
  ASSERT_TRUE(status) << status.error().description;
  EXPECT_EQ(status.value(), 0);
  EXPECT_EQ(seen.lines, (std::vector<std::string>{"got from the host"}));
}

TEST(SystemProcessRunner, AProgramThatCannotStartIsTheError) {
  boost::asio::io_context ctx;
  SystemProcessRunner runner;
  SeenLines seen;
  auto status = finish(ctx, runner.run("/nonexistent/tool", {}, {}, seen.sink()));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().description, "cannot start /nonexistent/tool: No such file or directory");
  EXPECT_TRUE(seen.lines.empty());
}

// The host's end (its io_context going away) kills the child's whole group.
TEST(SystemProcessRunner, TheHostsEndKillsTheChildsGroup) {
  std::atomic<pid_t> grandchild = 0;
  auto ctx = std::make_unique<boost::asio::io_context>();
  SystemProcessRunner runner;
  std::optional<platform::Result<int32_t>> status;
  boost::asio::co_spawn(*ctx,
                        installer_test::keepResult(
                            status, runner.run("/bin/sh", {"-c", "sleep 60 & echo $!; wait"}, {{"PATH", "/usr/bin:/bin"}},
                                               [&](const std::string& l) { grandchild = std::stoi(l); })),
                        [](std::exception_ptr) {});
  std::thread driver([&] { ctx->run(); });
  for (int i = 0; i < 2000 && grandchild == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(grandchild.load(), 0);
  ctx->stop();
  driver.join();
  const auto before = std::chrono::steady_clock::now();
  ctx.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(50)) << "waited for the sleep";
  // Killed: gone, or a zombie its new parent has not reaped yet.
  auto ended = [](pid_t pid) {
    if (::kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    stat >> pidText >> name >> state;
    return state == "Z" || state == "X";
  };
  bool gone = false;
  for (int i = 0; i < 2000 && !gone; ++i) {
    gone = ended(grandchild);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

// A time limit ends a program that outlives it, even one that ignores the request to end;
// one that ends in time answers its own status.
TEST(SystemProcessRunner, TheTimeLimit) {
  using namespace std::chrono_literals;
  boost::asio::io_context ctx;
  SystemProcessRunner runner;
  SeenLines seen;
  const std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"}};
  auto inTime = finish(ctx, runner.run("/bin/sh", {"-c", "echo quick; exit 3"}, env, seen.sink(), 60s));
  ASSERT_TRUE(inTime);
  EXPECT_EQ(inTime.value(), 3);
  for (const char* script : {"echo slow; sleep 60", "trap '' TERM; echo stubborn; sleep 60"}) {
    const auto started = std::chrono::steady_clock::now();
    auto late = finish(ctx, runner.run("/bin/sh", {"-c", script}, env, seen.sink(), 200ms));
    ASSERT_TRUE(late);
    EXPECT_EQ(late.value(), ProcessRunning::endedAtLimit) << script;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << script;
  }
  ASSERT_FALSE(seen.lines.empty());
  EXPECT_EQ(seen.lines.front(), "quick");
}

}  // namespace
}  // namespace corvane
