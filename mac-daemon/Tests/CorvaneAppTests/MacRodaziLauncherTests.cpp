// The assistant's app beside the host, with a stand-in app the test writes
// into a package of its own: it records the link it reads and the environment
// it gets, then exits as the test says or waits to be ended. Real processes,
// virtual time for the launcher's waits.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "CorvaneApp/Rodazi/MacRodaziLauncher.h"
#include "Support/QueuePump.h"
#include "TempHome.h"

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace macrodazi {

struct MacRodaziLauncherTest : VirtualTimeHome {
  fs::path package;
  fs::path runs;
  std::vector<std::string> lines;
  bool switchOn = true;
  std::optional<MacRodaziLink> link = MacRodaziLink{"link-token-0123456789", 48123, std::nullopt, 4242};
  int stateChanges = 0;
  std::shared_ptr<MacRodaziLauncher> launcher;

  void SetUp() override {
    VirtualTimeHome::SetUp();
    package = home / "Apps" / "Wendrel Host.app";
    runs = home / "runs";
    fs::create_directories(runs);
  }
  void TearDown() override {
    launcher.reset();
    VirtualTimeHome::TearDown();
  }

  // The stand-in app: each start numbered, its input and environment kept; "mode" says how it ends.
  void installApp() {
    const auto app = package / MacRodaziLauncher::executableInPackage;
    write(app,
          "#!/bin/sh\n"
          "dir='" + runs.string() + "'\n"
          "n=$(cat \"$dir/count\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"$dir/count\"\n"
          "cat > \"$dir/input.$n\"\n"
          "env > \"$dir/env.$n\"\n"
          "echo ready > \"$dir/ready.$n\"\n"
          "mode=$(cat \"$dir/mode\" 2>/dev/null)\n"
          "case \"$mode\" in exit=*) exit \"${mode#exit=}\" ;; esac\n"
          "exec sleep 600\n");
    fs::permissions(app, fs::perms::owner_all);
  }
  void mode(const std::string& m) { write(runs / "mode", m); }

  void make(std::optional<fs::path> at = std::nullopt) {
    MacRodaziLauncher::Setup setup{
        .ctx = ctx,
        .main = ctx.get_executor(),
        .package = at ? at : std::optional<fs::path>(package),
        .environment = {{"PATH", "/usr/bin:/bin"},
                        {"HOME", home.string()},
                        {"CORVANE_TOKEN", "host-secret"},
                        {"CORVANE_HEADLESS", "1"},
                        {"VORN_VIEWER_LOG", "/inherited/viewer.log"}},
        .viewerLog = home / "Library" / "Logs" / "RodaziMac.log",
        .switchOn = [this] { return switchOn; },
    };
    launcher = MacRodaziLauncher::make(
        std::move(setup), [this] { return link; }, [this](const std::string& line) { lines.push_back(line); });
    launcher->onState = [this] { ++stateChanges; };
  }

  int starts() const {
    auto text = contents(runs / "count");
    return text.empty() ? 0 : std::stoi(text);
  }
  // Turns the queue until the `n`th start has read its link and written its files.
  bool started(int n) {
    return test::pumpUntil(ctx, [&] { return fs::exists(runs / ("ready." + std::to_string(n))); }, 20s) &&
           test::pumpUntil(ctx, [&] { return launcher->running(); }, 20s);
  }
  bool logged(const std::string& line) { return std::count(lines.begin(), lines.end(), line) > 0; }
  bool waitLogged(const std::string& line) {
    return test::pumpUntil(ctx, [&] { return logged(line); }, 20s);
  }
  int count(const std::string& prefix) const {
    return int(std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.starts_with(prefix); }));
  }
};

TEST(MacRodaziLinkTest, IsCompactJsonAndLeavesTheFingerprintOutWithoutTls) {
  MacRodaziLink plain{"tok", 48123, std::nullopt, 77};
  EXPECT_EQ(plain.encoded(), R"({"token":"tok","port":48123,"hostPid":77})");
  MacRodaziLink secure{"tok", 48123, "AB:CD", 77};
  auto parsed = boost::json::parse(secure.encoded()).as_object();
  EXPECT_EQ(parsed.at("fingerprint").as_string(), "AB:CD");
  EXPECT_EQ(parsed.size(), 4u);
}

TEST_F(MacRodaziLauncherTest, StartsTheAppWithTheWholeLinkAndItsOwnEnvironmentThenStopsItOnce) {
  installApp();
  make();
  launcher->apply();
  ASSERT_TRUE(started(1)) << ::testing::PrintToString(lines);
  // The link as written, then end of file: the app read it whole.
  EXPECT_EQ(contents(runs / "input.1"), link->encoded());
  EXPECT_FALSE(boost::json::parse(contents(runs / "input.1")).as_object().contains("fingerprint"));
  const auto env = contents(runs / "env.1");
  EXPECT_NE(env.find("VORN_VIEWER_LOG=" + (home / "Library" / "Logs" / "RodaziMac.log").string() + "\n"),
            std::string::npos)
      << env;
  EXPECT_EQ(env.find("/inherited/viewer.log"), std::string::npos) << env;
  // The host's own environment reaches it whole, its CORVANE_ variables included.
  EXPECT_NE(env.find("CORVANE_TOKEN=host-secret\n"), std::string::npos) << env;
  EXPECT_NE(env.find("CORVANE_HEADLESS=1\n"), std::string::npos) << env;
  EXPECT_NE(env.find("HOME=" + home.string()), std::string::npos);
  EXPECT_TRUE(logged("rodazi no mac: ligada · pid " + std::to_string(*launcher->pid())));
  EXPECT_GE(stateChanges, 1);

  // Switched off: SIGTERM, one line, and the end that follows is no news.
  switchOn = false;
  launcher->apply();
  EXPECT_FALSE(launcher->running());
  driver->runFor(1s);
  test::pumpUntil(ctx, [] { return false; }, 1s);
  driver->runFor(5s);
  EXPECT_EQ(count("rodazi no mac: desligada"), 1);
  EXPECT_EQ(count("rodazi no mac: saiu"), 0) << ::testing::PrintToString(lines);
  EXPECT_EQ(starts(), 1);
}

TEST_F(MacRodaziLauncherTest, ExitsThatSayItCanNeverWorkAreNeitherRestartedNorCounted) {
  for (int code : {64, 65}) {
    SCOPED_TRACE(code);
    lines.clear();
    fs::remove_all(runs);
    fs::create_directories(runs);
    installApp();
    mode("exit=" + std::to_string(code));
    make();
    // Five starts in a row would give up if these counted.
    for (int round = 1; round <= 4; ++round) {
      launcher->apply();
      ASSERT_TRUE(waitLogged("rodazi no mac: saiu · código " + std::to_string(code)));
      ASSERT_TRUE(test::pumpUntil(ctx, [&] { return count("rodazi no mac: saiu") == round; }, 20s));
      driver->runFor(10s);
      EXPECT_EQ(starts(), round);
    }
    EXPECT_FALSE(launcher->stoppedAfterCrashes());
    launcher.reset();
  }
}

TEST_F(MacRodaziLauncherTest, AnAppEndedBySignalIsStartedAgainTwoSecondsLater) {
  installApp();
  make();
  launcher->apply();
  ASSERT_TRUE(started(1));
  ::kill(*launcher->pid(), SIGKILL);
  ASSERT_TRUE(waitLogged("rodazi no mac: saiu · sinal 9"));
  driver->runFor(1900ms);
  EXPECT_EQ(starts(), 1);
  driver->runFor(200ms);
  ASSERT_TRUE(started(2));
  EXPECT_EQ(count("rodazi no mac: ligada · pid "), 2);
}

TEST_F(MacRodaziLauncherTest, TheThirdCountedExitWithin120SecondsGivesUpUntilTheNextApply) {
  installApp();
  mode("exit=0");  // a clean exit nobody asked for counts too
  make();
  launcher->apply();
  for (int n = 1; n <= 3; ++n) {
    ASSERT_TRUE(test::pumpUntil(ctx, [&] { return count("rodazi no mac: saiu · código 0") == n; }, 20s)) << n;
    if (n < 3) driver->runFor(2s);
  }
  EXPECT_TRUE(logged("rodazi no mac: 3 saídas em 120 s · desligada até reabrir o host"));
  EXPECT_TRUE(launcher->stoppedAfterCrashes());
  driver->runFor(30s);
  EXPECT_EQ(starts(), 3);

  // The owner's switch (or the next host start) clears it.
  launcher->apply();
  EXPECT_FALSE(launcher->stoppedAfterCrashes());
  ASSERT_TRUE(test::pumpUntil(ctx, [&] { return starts() == 4; }, 20s));
}

TEST_F(MacRodaziLauncherTest, AnExitMoreThan120SecondsAfterAnEarlierOneNoLongerCountsIt) {
  installApp();
  make();
  launcher->apply();
  ASSERT_TRUE(started(1));
  ::kill(*launcher->pid(), SIGKILL);
  ASSERT_TRUE(test::pumpUntil(ctx, [&] { return count("rodazi no mac: saiu") == 1; }, 20s));
  driver->runFor(2s);
  ASSERT_TRUE(started(2));
  driver->runFor(125s);
  for (int n = 2; n <= 3; ++n) {
    ::kill(*launcher->pid(), SIGKILL);
    ASSERT_TRUE(test::pumpUntil(ctx, [&] { return count("rodazi no mac: saiu") == n; }, 20s));
    driver->runFor(2s);
    ASSERT_TRUE(started(n + 1)) << n;
  }
  EXPECT_FALSE(launcher->stoppedAfterCrashes());
}

// The exits are dated on the calendar: one the Mac slept 125 s after is out of
// the 120 s window, though the host clock moved only seconds.
TEST_F(MacRodaziLauncherTest, AnExitBeforeALongSleepOfTheMacIsNoLongerCounted) {
  installApp();
  mode("exit=0");
  make();
  launcher->apply();
  ASSERT_TRUE(test::pumpUntil(ctx, [&] { return count("rodazi no mac: saiu · código 0") == 1; }, 20s));
  driver->sleepMachine(125s);
  for (int n = 2; n <= 3; ++n) {
    driver->runFor(2s);
    ASSERT_TRUE(test::pumpUntil(ctx, [&] { return count("rodazi no mac: saiu · código 0") == n; }, 20s)) << n;
  }
  EXPECT_FALSE(launcher->stoppedAfterCrashes());
  driver->runFor(2s);
  EXPECT_TRUE(test::pumpUntil(ctx, [&] { return starts() == 4; }, 20s));
}

TEST_F(MacRodaziLauncherTest, AStopDuringTheWaitWins) {
  installApp();
  mode("exit=1");
  make();
  launcher->apply();
  ASSERT_TRUE(waitLogged("rodazi no mac: saiu · código 1"));
  launcher->stop();
  driver->runFor(10s);
  test::pumpUntil(ctx, [] { return false; }, 1s);
  EXPECT_EQ(starts(), 1);
  EXPECT_FALSE(launcher->running());
}

TEST_F(MacRodaziLauncherTest, WithoutTheAppOrALinkNothingStarts) {
  make(home / "Bare.app");
  launcher->apply();
  EXPECT_EQ(lines, (std::vector<std::string>{"rodazi no mac: ajudante ausente nesta build (" +
                                             (home / "Bare.app" / MacRodaziLauncher::executableInPackage).string() +
                                             ")"}));
  EXPECT_FALSE(launcher->running());

  installApp();
  link = std::nullopt;
  make();
  lines.clear();
  launcher->apply();
  EXPECT_EQ(lines, (std::vector<std::string>{"rodazi no mac: sem token do host · não lançada"}));
  driver->runFor(10s);
  EXPECT_EQ(starts(), 0);
}

}  // namespace macrodazi
