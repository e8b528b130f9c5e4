#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "platform/linux/ProcessRunner.h"

namespace started_process_tests {

using platform::ProcessRequest;
using platform::ProcessResult;
using platform::ProcessRunner;

ProcessRequest shell(std::string script) {
  ProcessRequest r;
  r.executable = "/bin/sh";
  r.arguments = {"-c", std::move(script)};
  r.readErrors = true;
  return r;
}

// Polls until the process ends, for at most 20 s of real time.
bool ends(platform::StartedProcess& p) {
  for (int i = 0; i < 2000; ++i) {
    if (!p.running()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(StartedProcess, ARealChildIsWatchedThenFinishedWithItsErrors) {
  ProcessRunner runner;
  auto p = runner.start(shell("printf 'went wrong (11)' >&2; exit 3"));
  ASSERT_TRUE(p);
  ASSERT_TRUE(ends(*p));
  const auto r = p->finish();
  EXPECT_EQ(r.end, ProcessResult::End::exited);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.errors, "went wrong (11)");

  auto slow = runner.start(shell("sleep 30"));
  ASSERT_TRUE(slow);
  EXPECT_TRUE(slow->running());
  slow->terminate();
  const auto ended = slow->finish();
  EXPECT_EQ(ended.end, ProcessResult::End::signaled);
  EXPECT_EQ(ended.status, SIGTERM);

  int error = 0;
  ProcessRequest missing;
  missing.executable = "/nonexistent/tool";
  EXPECT_EQ(runner.start(missing, &error), nullptr);
  EXPECT_NE(error, 0);
}

TEST(StartedProcess, InProcessToolsAnswerStartsToo) {
  ProcessRunner runner;
  runner.answer("/usr/bin/tool", [](const ProcessRequest&) {
    ProcessResult r;
    r.end = ProcessResult::End::exited;
    r.status = 7;
    r.errors = "plain";
    return r;
  });
  // A started tool that declines leaves the request to the plain tool.
  int asked = 0;
  runner.answerStarted("/usr/bin/tool", [&](const ProcessRequest&) -> std::unique_ptr<platform::StartedProcess> {
    ++asked;
    return nullptr;
  });
  ProcessRequest r;
  r.executable = "/usr/bin/tool";
  auto p = runner.start(r);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->running());
  EXPECT_EQ(p->finish().status, 7);
  EXPECT_EQ(asked, 1);
}

}  // namespace started_process_tests
