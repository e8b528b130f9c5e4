// The instance's tool launcher run for real under bash, with scripts written here.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "CorvaneApp/Rodazi/InstanceLauncher.h"
#include "CorvaneCore/ThreadPriority.h"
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

namespace instancelaunchertest {

// A queue of time-out items that holds each item until the test lets it fire.
struct HeldTimeOuts {
  struct Item {
    HostClock::duration after{};
    std::function<void()> fire;
    bool cancelled = false;
  };
  std::mutex m;
  std::condition_variable changed;
  std::vector<Item> items;

  InstanceLauncher::TimeOuts queue() {
    return [this](HostClock::duration after, std::function<void()> fire) -> InstanceLauncher::Cancel {
      std::lock_guard l(m);
      items.push_back({after, std::move(fire)});
      changed.notify_all();
      const std::size_t at = items.size() - 1;
      return [this, at] {
        std::lock_guard l(m);
        items[at].cancelled = true;
      };
    };
  }
  // Waits until `count` items were armed.
  bool armed(std::size_t count) {
    std::unique_lock l(m);
    return changed.wait_for(l, std::chrono::seconds(30), [&] { return items.size() >= count; });
  }
  void fire(std::size_t at) {
    std::function<void()> f;
    {
      std::lock_guard l(m);
      f = items.at(at).fire;
    }
    f();
  }
  Item item(std::size_t at) {
    std::lock_guard l(m);
    return items.at(at);
  }
};

}  // namespace instancelaunchertest

// The limit is a time-out item of its own, not the reader's wait: the launcher runs past the
// limit until the item fires. Then it is asked to end (and killed a second later when it
// stays); only a launcher ended by a signal reads "Timed out.", and the item of a launcher that
// ended first is cancelled.
TEST_F(InstanceLauncherTest, TheTimeOutItemEndsTheLauncherWhenItFires) {
  struct Case {
    const char* what;
    std::string body;
    bool fires;      // the test lets the limit's item fire
    bool killFires;  // and then the kill's item, armed as the first fired
    std::string summary;
  };
  // Waiting in bash itself (a read of a pipe nobody writes), so no child of its own reports the request.
  const std::string pause = "f=\"$0.fifo\"; rm -f \"$f\"; mkfifo \"$f\"; exec 3<>\"$f\"; while :; do read -r -t 0.05 -u 3; done\n";
  const Case cases[] = {
      {"one asked to end", "echo started\nsleep 60\n", true, false, "Timed out.\nstarted"},
      {"one that stays after the request",
       "trap '' TERM\necho started\n" + pause, true, true, "Timed out.\nstarted"},
      {"one that ends by itself on the request",
       "trap 'echo leaving; exit 0' TERM\necho started\n" + pause, true, false,
       "Done.\nstarted\nleaving"},
      {"one that ends first", "echo quick\n", false, false, "Done.\nquick"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HeldTimeOuts held;
    // A limit far shorter than the test's patience: the reader must not end the launcher at it.
    auto running = std::async(std::launch::async, [&] {
      return InstanceLauncher::run(runner, script(c.body), {"rodazi-mcp", "test", "notes"}, 0.2, held.queue());
    });
    ASSERT_TRUE(held.armed(1));
    EXPECT_EQ(held.item(0).after, std::chrono::milliseconds(200));
    if (c.fires) {
      EXPECT_EQ(running.wait_for(std::chrono::seconds(1)), std::future_status::timeout)
          << "the launcher ran past its limit until the item fired";
      held.fire(0);
      ASSERT_TRUE(held.armed(2));
      EXPECT_EQ(held.item(1).after, std::chrono::seconds(1));
      if (c.killFires) {
        EXPECT_EQ(running.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout)
            << "it stays after the request";
        held.fire(1);
      }
    }
    ASSERT_EQ(running.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto r = running.get();
    EXPECT_EQ(r.summary(), c.summary);
    EXPECT_EQ(held.items.size(), c.fires ? 2u : 1u);
    // Every item still pending is cancelled once the launcher has ended, and one that fires late touches nothing.
    if (!c.fires) EXPECT_TRUE(held.item(0).cancelled);
    if (c.fires && !c.killFires) EXPECT_TRUE(held.item(1).cancelled);
    held.fire(c.fires ? 1 : 0);
  }
}

// Without a queue of the caller's, the item runs on a thread of its own at the default level.
TEST_F(InstanceLauncherTest, TheOwnTimerFiresOnAThreadOfItsOwnAtTheDefaultLevel) {
  struct Seen {
    std::string name;
    int nice = 99;
  };
  std::promise<Seen> fired;
  auto timeOuts = [&, once = std::make_shared<std::once_flag>()](HostClock::duration after, std::function<void()> fire) {
    return InstanceLauncher::ownTimer()(after, [&, once, fire = std::move(fire)] {
      std::call_once(*once, [&] {
        char buf[16] = {};
        ::pthread_getname_np(::pthread_self(), buf, sizeof buf);
        fired.set_value(Seen{buf, ThreadPriority::currentNice()});
      });
      fire();
    });
  };
  auto r = InstanceLauncher::run(runner, script("echo started\nsleep 60\n"), {}, 0.3, timeOuts);
  EXPECT_EQ(r.summary(), "Timed out.\nstarted");
  auto seen = fired.get_future();
  ASSERT_EQ(seen.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  const auto s = seen.get();
  EXPECT_EQ(s.name, "vorn.rodazi.tmo");
  EXPECT_EQ(s.nice, ThreadPriority::niceFor(QueuePriority::unspecified));
}
