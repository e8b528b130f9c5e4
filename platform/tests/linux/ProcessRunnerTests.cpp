#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <sstream>

#include "platform/linux/ProcessRunner.h"

using platform::ChildProcess;
using platform::ProcessRequest;
using platform::ProcessResult;
using platform::ProcessRunner;

namespace {
ProcessRequest pr(std::filesystem::path exe, std::vector<std::string> args,
                  std::optional<std::map<std::string, std::string>> env = std::nullopt) {
  ProcessRequest r;
  r.executable = std::move(exe);
  r.arguments = std::move(args);
  r.environment = std::move(env);
  return r;
}
ProcessResult runnerRun(ProcessRequest r) {
  // Every real run here carries a limit, so a fault never hangs the tests.
  if (!r.limit) r.limit = std::chrono::seconds(20);
  return ProcessRunner{}.run(r);
}
}  // namespace

TEST(ProcessRunner, ArgumentsAreNeverReadByAShell) {
  auto r = runnerRun(pr("/bin/echo", {"$HOME;", "`id`", "a b", "*"}));
  EXPECT_TRUE(r.succeeded());
  EXPECT_EQ(r.output, "$HOME; `id` a b *\n");
}

TEST(ProcessRunner, ExactEnvironment) {
  auto r = runnerRun(pr("/usr/bin/env", {}, std::map<std::string, std::string>{{"A", "1"}, {"B", "x=y"}}));
  EXPECT_EQ(r.output, "A=1\nB=x=y\n");
}

TEST(ProcessRunner, HowAProcessEnds) {
  struct Case {
    ProcessRequest request;
    ProcessResult::End end;
    int status;
  } cases[] = {
      {pr("/bin/sh", {"-c", "exit 3"}), ProcessResult::End::exited, 3},
      {pr("/bin/sh", {"-c", "kill -TERM $$"}), ProcessResult::End::signaled, SIGTERM},
      {pr("/nonexistent/tool", {}), ProcessResult::End::notStarted, ENOENT},
  };
  for (auto& c : cases) {
    auto r = runnerRun(c.request);
    EXPECT_EQ(r.end, c.end) << c.request.executable;
    EXPECT_EQ(r.status, c.status) << c.request.executable;
    EXPECT_FALSE(r.succeeded());
  }
}

TEST(ProcessRunner, OutputErrorsAndInput) {
  auto req = pr("/bin/sh", {"-c", "cat; echo oops >&2"});
  req.input = std::string(100'000, 'q');
  req.readErrors = true;
  auto r = runnerRun(req);
  EXPECT_TRUE(r.succeeded());
  EXPECT_EQ(r.output.size(), 100'000u);
  EXPECT_EQ(r.errors, "oops\n");
  auto capped = pr("/bin/sh", {"-c", "head -c 5000 /dev/zero"});
  capped.maxOutput = 1000;
  EXPECT_EQ(runnerRun(capped).output.size(), 1000u);
}

TEST(ProcessRunner, ErrorsJoinTheOutputInTheOrderWritten) {
  auto req = pr("/bin/sh", {"-c", "echo one; echo two >&2; echo three"});
  req.errorsToOutput = true;
  req.readErrors = true;  // ignored once joined
  auto r = runnerRun(req);
  EXPECT_TRUE(r.succeeded());
  EXPECT_EQ(r.output, "one\ntwo\nthree\n");
  EXPECT_EQ(r.errors, "");
  // A started child with an output pipe joins them too.
  auto child = ChildProcess::start(req, {false, true, true});
  ASSERT_TRUE(child);
  std::string all;
  for (auto bytes = child->read(); !bytes.empty(); bytes = child->read()) all += bytes;
  EXPECT_EQ(all, "one\ntwo\nthree\n");
  EXPECT_TRUE(child->wait().succeeded());
}

TEST(ProcessRunner, LimitTerminatesTheGroup) {
  auto req = pr("/bin/sh", {"-c", "sleep 30 & sleep 30"});
  req.limit = std::chrono::milliseconds(200);
  auto r = runnerRun(req);
  EXPECT_TRUE(r.timedOut);
  EXPECT_FALSE(r.succeeded());
  EXPECT_EQ(r.end, ProcessResult::End::signaled);

  // A program that ignores the terminate request is killed at once when asked.
  auto stubborn = pr("/bin/sh", {"-c", "trap '' TERM; sleep 30 & wait"});
  stubborn.limit = std::chrono::milliseconds(200);
  stubborn.killAtLimit = true;
  auto k = runnerRun(stubborn);
  EXPECT_TRUE(k.timedOut);
  EXPECT_EQ(k.end, ProcessResult::End::signaled);
  EXPECT_EQ(k.status, SIGKILL);
}

TEST(ProcessRunner, OwnGroupDefaultSignalsClosedDescriptors) {
  // The host ignoring or blocking a signal must not pass that on.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGUSR1, &ignore, &old);
  sigset_t block, oldMask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &block, &oldMask);
  int leaked = ::open("/dev/null", O_RDONLY);  // not close-on-exec
  ASSERT_GE(leaked, 0);
  int high = ::dup2(leaked, 57);
  auto status = runnerRun(pr("/bin/grep", {"-E", "^(SigIgn|SigBlk)", "/proc/self/status"}));
  auto fds = runnerRun(pr("/bin/ls", {"/proc/self/fd"}));
  auto group = runnerRun(pr("/bin/sh", {"-c", "read a b c d e rest < /proc/$$/stat; echo $$ $e"}));
  ::close(high);
  ::close(leaked);
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGUSR1, &old, nullptr);

  // Signals 32 and 33 belong to the C library itself, which keeps them away from programs.
  unsigned long long blocked = ~0ull, ignored = ~0ull;
  ASSERT_EQ(std::sscanf(status.output.c_str(), "SigBlk:\t%llx\nSigIgn:\t%llx", &blocked, &ignored), 2) << status.output;
  EXPECT_EQ(blocked, 0u);
  EXPECT_EQ(ignored & ~0x180000000ull, 0u) << status.output;
  EXPECT_EQ(fds.output.find("57"), std::string::npos) << fds.output;
  std::istringstream ids(group.output);
  long pid = 0, pgrp = -1;
  ids >> pid >> pgrp;
  EXPECT_GT(pid, 0);
  EXPECT_EQ(pid, pgrp);
  EXPECT_NE(pgrp, static_cast<long>(::getpgrp()));
}

TEST(ProcessRunner, SimulatedToolsAnswerByPath) {
  ProcessRunner runner;
  runner.answer("/usr/bin/pmset", [](const ProcessRequest& r) {
    ProcessResult out;
    out.end = ProcessResult::End::exited;
    out.output = "args " + std::to_string(r.arguments.size());
    return out;
  });
  auto r = runner.run(pr("/usr/bin/pmset", {"-g", "x"}));
  EXPECT_EQ(r.output, "args 2");
  EXPECT_TRUE(r.succeeded());
}

TEST(ChildProcess, PipesAndEnd) {
  auto child = ChildProcess::start(pr("/bin/cat", {}), {true, true, false});
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->running());
  EXPECT_TRUE(child->write("hello\n"));
  std::string got;
  while (got.size() < 6) {
    auto part = child->read();
    if (part.empty()) break;
    got += part;
  }
  EXPECT_EQ(got, "hello\n");
  EXPECT_TRUE(child->closeInput());
  EXPECT_FALSE(child->closeInput());
  EXPECT_EQ(child->read(), "");
  auto r = child->wait();
  EXPECT_TRUE(r.succeeded());
  EXPECT_FALSE(child->running());
  EXPECT_FALSE(child->write("late"));
  child->terminate();  // after the end: no signal reaches a reused id
  EXPECT_EQ(child->wait().status, 0);
}

// A reader that stops reading: the pipe takes what it has room for and then nothing, without
// waiting; the caller may wait for room; once the reader is gone the write fails, without SIGPIPE.
TEST(ChildProcess, WriteSomeTakesWhatThePipeHoldsAndNeverWaits) {
  auto child = ChildProcess::start(pr("/bin/sleep", {"30"}), {true, false, false});
  ASSERT_TRUE(child);
  const std::string big(1 << 20, 'x');  // far more than a pipe holds
  std::size_t taken = 0;
  for (int i = 0; i < 64; ++i) {
    auto some = child->writeSome(std::string_view(big).substr(taken));
    ASSERT_TRUE(some);
    if (*some == 0) break;
    taken += *some;
  }
  EXPECT_GT(taken, 0u);
  EXPECT_LT(taken, big.size());
  EXPECT_EQ(child->writeSome("more"), std::optional<std::size_t>(0));
  child->awaitWritable(10);  // no room comes: it returns after its limit
  EXPECT_TRUE(child->running());
  child->kill();
  child->wait();
  EXPECT_EQ(child->writeSome("late"), std::nullopt);
  // The waiting form still writes everything.
  auto cat = ChildProcess::start(pr("/bin/cat", {}), {true, true, false});
  ASSERT_TRUE(cat);
  EXPECT_EQ(cat->writeSome("hi\n"), std::optional<std::size_t>(3));
  EXPECT_TRUE(cat->write("there\n"));
  std::string got;
  while (got.size() < 9) {
    auto part = cat->read();
    if (part.empty()) break;
    got += part;
  }
  EXPECT_EQ(got, "hi\nthere\n");
  cat->closeInput();
  EXPECT_TRUE(cat->wait().succeeded());
}

TEST(ChildProcess, WritingToAProcessThatStoppedReadingFailsQuietly) {
  auto child = ChildProcess::start(pr("/bin/true", {}), {true, false, false});
  ASSERT_TRUE(child);
  child->wait();
  EXPECT_FALSE(child->write(std::string(200'000, 'x')));  // SIGPIPE would end the test program
  int error = 0;
  EXPECT_FALSE(ChildProcess::start(pr("/no/such", {}), {}, &error));
  EXPECT_EQ(error, ENOENT);
}

TEST(ChildProcess, TerminateAndKill) {
  auto child = ChildProcess::start(pr("/bin/sleep", {"30"}), {});
  ASSERT_TRUE(child);
  child->terminate();
  auto r = child->wait();
  EXPECT_EQ(r.end, ProcessResult::End::signaled);
  EXPECT_EQ(r.status, SIGTERM);
  auto stubborn = ChildProcess::start(pr("/bin/sh", {"-c", "trap '' TERM; sleep 30"}), {});
  ASSERT_TRUE(stubborn);
  stubborn->kill();
  EXPECT_EQ(stubborn->wait().status, SIGKILL);
}

#include "platform/linux/MainBundle.h"

TEST(MainBundle, FolderAboveContentsMacOS) {
  EXPECT_EQ(platform::bundleFolderOf("/opt/Wendrel Host.app/Contents/MacOS/CorvaneApp"),
            std::filesystem::path("/opt/Wendrel Host.app"));
  EXPECT_FALSE(platform::bundleFolderOf("/opt/vorn/CorvaneApp"));
  EXPECT_FALSE(platform::bundleFolderOf("/x/Contents/Helpers/CorvaneApp"));
  EXPECT_FALSE(platform::mainBundleFolder());  // the test program runs from the build tree
}
