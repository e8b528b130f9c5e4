#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "CorvaneCore/Services/LaunchdHandover.h"

using namespace corvane;
using HandoverPlan = LaunchdHandover::Plan;

TEST(LaunchdHandover, PlanFromFacts) {
  struct Row {
    const char* name;
    LaunchdHandover::Facts facts;  // agentProcess, enabled, refresh, clean, running
    HandoverPlan want;
  };
  const Row rows[] = {
      {"idle agent", {false, true, false, true, false}, HandoverPlan::kickstart},
      {"idle agent, stale plist", {false, true, true, true, false}, HandoverPlan::reregister},
      {"the agent's own process", {true, true, true, true, false}, HandoverPlan::stay},
      {"install disk copy", {false, true, false, false, false}, HandoverPlan::stay},
      {"not registered", {false, false, true, true, false}, HandoverPlan::stay},
      {"agent already running", {false, true, true, true, true}, HandoverPlan::stay},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(LaunchdHandover::plan(r.facts), r.want);
  }
}

TEST(LaunchdHandover, MarkFreshness) {
  const auto now = HostClock::WallTime{} + std::chrono::hours(1000);
  auto ago = [&](double s) {
    return now - std::chrono::duration_cast<HostClock::WallTime::duration>(std::chrono::duration<double>(s));
  };
  EXPECT_TRUE(LaunchdHandover::isFresh(ago(0), now));
  EXPECT_TRUE(LaunchdHandover::isFresh(ago(299.9), now));
  EXPECT_FALSE(LaunchdHandover::isFresh(ago(300), now));
  EXPECT_FALSE(LaunchdHandover::isFresh(ago(-1), now));
  EXPECT_FALSE(LaunchdHandover::isFresh(std::nullopt, now));
}

TEST(LaunchdHandover, HelperArgumentsByteForByte) {
  const std::string wait =
      R"(i=0; while kill -0 "$1" 2>/dev/null && [ "$i" -lt 150 ]; do sleep 0.1; i=$((i+1)); done; )";
  const std::string kick = R"(/bin/launchctl kickstart "$2" || /usr/bin/open "$3")";
  const std::string rereg = R"("$4" --login-item off; "$4" --login-item on || /usr/bin/open "$3")";
  EXPECT_EQ(LaunchdHandover::agentTarget(501), "gui/501/com.qorm.vorn.host.agent");
  EXPECT_EQ(LaunchdHandover::helperArguments(HandoverPlan::stay, 77, 501, "/A", "/B"), std::nullopt);

  // Paths with quotes, spaces and shell words pass through untouched: the script
  // reads them as positional arguments.
  const std::string bundle = R"(/Applications/My "Host"; rm -rf ~.app)";
  const std::string exe = bundle + "/Contents/MacOS/$(id)";
  const std::pair<HandoverPlan, std::string> plans[] = {{HandoverPlan::kickstart, wait + kick}, {HandoverPlan::reregister, wait + rereg}};
  for (const auto& [plan, script] : plans) {
    auto args = LaunchdHandover::helperArguments(plan, 4242, 501, bundle, exe);
    ASSERT_TRUE(args);
    EXPECT_EQ(*args, (std::vector<std::string>{"-c", script, "vorn-handover", "4242",
                                               "gui/501/com.qorm.vorn.host.agent", bundle, exe}));
  }
}

TEST(LaunchdHandover, ScriptsParseInSh) {
  const auto dir = std::filesystem::temp_directory_path() / ("handover-sh-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (HandoverPlan plan : {HandoverPlan::kickstart, HandoverPlan::reregister}) {
    auto args = LaunchdHandover::helperArguments(plan, 1, 501, "/A.app", "/A.app/x");
    ASSERT_TRUE(args);
    const auto file = dir / "script.sh";
    std::ofstream(file) << (*args)[1];
    const std::string command = "sh -n '" + file.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << (*args)[1];
  }
  std::filesystem::remove_all(dir);
}

TEST(LaunchRoute, Screen) {
  struct Row {
    bool needsSetup, welcomed, headless, loginLaunch;
    LaunchScreen want;
  };
  const Row rows[] = {
      {true, false, true, false, LaunchScreen::none},   {false, false, true, true, LaunchScreen::none},
      {true, false, false, true, LaunchScreen::none},   {true, true, false, false, LaunchScreen::setup},
      {false, true, false, false, LaunchScreen::none},  {false, true, false, true, LaunchScreen::none},
      {false, false, false, true, LaunchScreen::welcome}, {false, false, false, false, LaunchScreen::welcome},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& r = rows[i];
    EXPECT_EQ(LaunchRoute::screen(r.needsSetup, r.welcomed, r.headless, r.loginLaunch), r.want) << i;
  }
}
