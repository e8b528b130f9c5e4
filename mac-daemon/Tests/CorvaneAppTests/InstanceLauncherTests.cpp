// The instance's tool launcher run for real under bash, with scripts written here.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "CorvaneApp/Rodazi/InstanceLauncher.h"
#include "platform/linux/ProcessRunner.h"

using namespace corvane;

namespace instancelaunchertest {

struct InstanceLauncherTest : ::testing::Test {
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                 ("launcher-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  platform::ProcessRunner runner;

  void SetUp() override { std::filesystem::create_directories(folder); }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::string script(const std::string& body) {
    auto file = folder / "zozidud-tool.sh";
    std::ofstream(file) << body;
    return file.string();
  }
  InstanceLauncher::Result run(const std::string& body, double limit = 60) {
    return InstanceLauncher::run(runner, script(body), {"rodazi-mcp", "test", "notes"}, limit);
  }
};

}  // namespace instancelaunchertest

using namespace instancelaunchertest;

TEST(InstanceLauncherSummary, HeadsAndTrimmedOutput) {
  struct Case {
    InstanceLauncher::Result result;
    std::string summary;
  };
  const Case cases[] = {
      {{0, " word\n", false}, "Done.\nword"},
      {{0, " \n\t", false}, "Done."},
      // Unicode's white space and line breaks: a no-break space, a line separator, next line, an ideographic space.
      {{0, "\u00A0word\u2028\u0085", false}, "Done.\nword"},
      {{0, "\u3000\u2029\n", false}, "Done."},
      {{2, "", false}, "Exited with 2."},
      {{-1, "could not start: No such file or directory", false},
       "Exited with -1.\ncould not start: No such file or directory"},
      {{15, "", true}, "Timed out.\n"},
      {{15, "  half\n", true}, "Timed out.\nhalf"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result.summary(), c.summary) << c.result.output;
}

TEST_F(InstanceLauncherTest, TheWordsFollowTheLauncherAndTheOutputIsKept) {
  auto r = run("echo \"  $1|$2|$3  \"\nexit 0\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.summary(), "Done.\nrodazi-mcp|test|notes");
}

TEST_F(InstanceLauncherTest, ANonZeroExitIsItsStatus) {
  auto r = run("exit 2\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.summary(), "Exited with 2.");
}

TEST_F(InstanceLauncherTest, AShellThatCannotStartIsMinusOne) {
  runner.answer(InstanceLauncher::shell, [](const platform::ProcessRequest&) {
    platform::ProcessResult r;
    r.end = platform::ProcessResult::End::notStarted;
    r.status = ENOENT;
    return r;
  });
  auto r = run("exit 0\n");
  EXPECT_EQ(r.status, -1);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.summary(), "Exited with -1.\ncould not start: No such file or directory");
}

TEST_F(InstanceLauncherTest, TheLimitEndsTheCommandWithWhatItPrinted) {
  // Long enough for bash to start and print under load, far shorter than the sleep.
  auto r = run("echo started\nsleep 60\n", 3);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.summary(), "Timed out.\nstarted");
}

TEST_F(InstanceLauncherTest, AProcessLeftHoldingThePipeIsNotWaitedFor) {
  const auto began = std::chrono::steady_clock::now();
  auto r = run("(sleep 60 &)\necho hi\nexit 0\n");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
  EXPECT_EQ(r.summary(), "Done.\nhi");
}

TEST_F(InstanceLauncherTest, ACrashIsAnExitNotATimeOut) {
  auto r = run("echo before\nkill -SEGV $$\n");
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 11);
  EXPECT_EQ(r.summary(), "Exited with 11.\nbefore");
}

TEST_F(InstanceLauncherTest, OutputIsCappedAndTheCommandStillEnds) {
  auto r = run("head -c 3145728 /dev/zero | tr '\\0' a\nexit 3\n");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.output.size(), InstanceLauncher::outputCap);
  EXPECT_EQ(r.output.find_first_not_of('a'), std::string::npos);
}

TEST_F(InstanceLauncherTest, ErrorsJoinTheOutputInTheOrderWritten) {
  auto r = run("echo one\necho two >&2\necho three\necho four >&2\n");
  EXPECT_EQ(r.output, "one\ntwo\nthree\nfour\n");
}

TEST_F(InstanceLauncherTest, TheHostsOwnSettingsStayOutAndInputIsEmpty) {
  ::setenv("CORVANE_TOKEN", "host-secret", 1);
  ::setenv("VORN_CLOUD_TOKEN", "cloud-secret", 1);
  auto r = run("echo \"${CORVANE_TOKEN:-none} ${VORN_CLOUD_TOKEN:-none}\"\n[ -n \"$PATH\" ] && echo path\n"
               "if read -r line; then echo \"read $line\"; else echo eof; fi\n");
  ::unsetenv("CORVANE_TOKEN");
  ::unsetenv("VORN_CLOUD_TOKEN");
  EXPECT_EQ(r.output, "none none\npath\neof\n");
  EXPECT_EQ(r.output.find("secret"), std::string::npos);
}

TEST_F(InstanceLauncherTest, InvalidBytesAreReplaced) {
  auto r = run("printf 'ok \\377\\n'\n");
  EXPECT_EQ(r.output, "ok \xEF\xBF\xBD\n");
}
