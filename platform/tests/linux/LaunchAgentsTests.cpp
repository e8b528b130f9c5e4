// The launch-agent facility over the stand-in service manager: jobs written
// from a package's job files, their statuses, launchd's print layout read back
// by the job report, restarts, refusals and programs that cannot start.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "CorvaneCore/Agent/AgentReport.h"
#include "platform/LaunchAgents.h"
#include "platform/linux/ProcessRunner.h"

namespace fs = std::filesystem;
using corvane::AgentReport;
using platform::ServiceStatus;

namespace {

constexpr const char* host = "com.qorm.vorn.host.agent";
constexpr const char* awake = "com.qorm.vorn.host.awake";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct LaunchAgentsTest : ::testing::Test {
  fs::path root;
  std::shared_ptr<platform::LaunchAgents> agents;

  void SetUp() override {
    root = fs::temp_directory_path() /
           ("vorn-agents-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    const auto bundle = root / "Wendrel Host.app";
    fs::create_directories(bundle / "Contents/Library/LaunchAgents");
    fs::create_directories(bundle / "Contents/Library/LaunchDaemons");
    std::ofstream(platform::jobFileOf(bundle, host))
        << R"({"Label":")" << host
        << R"(","Program":"/bin/sleep","ProgramArguments":["sleep","30"],"EnvironmentVariables":{"CORVANE_LOGIN_LAUNCH":"1"},"KeepAlive":true})";
    std::ofstream(platform::jobFileOf(bundle, awake, true)) << R"({"Label":")" << awake << R"(","Program":"/bin/true"})";
    platform::SystemdJobs jobs;
    jobs.systemctl = VORN_STANDIN_SYSTEMCTL;
    jobs.unitFolder = root / "home/.config/systemd/user";
    jobs.bundle = bundle;
    jobs.systemUnitFolder = root / "etc";
    jobs.systemJobs = {awake};
    jobs.requestFolder = root / "requests";
    jobs.environment = {{"HOME", (root / "home").string()}, {"PATH", "/usr/bin:/bin"},
                        {"VORN_SYSTEMCTL_STATE", (root / "state").string()}};
    jobs.uid = ::getuid();
    agents = platform::systemdLaunchAgents(jobs, std::make_shared<platform::ProcessRunner>());
  }
  void TearDown() override {
    if (agents) agents->unregisterJob(host);
    fs::remove_all(root);
  }
  void knob(const std::string& word) {
    fs::create_directories(root / "state");
    std::ofstream(root / "state/knobs", std::ios::app) << word << "\n";
  }
  AgentReport report(const char* label = host) { return AgentReport::parse(agents->print(label)); }
};

TEST_F(LaunchAgentsTest, RegisterStartPrintAndUnregister) {
  EXPECT_EQ(agents->status(host), ServiceStatus::notRegistered);
  EXPECT_EQ(report(), AgentReport::notRegistered());
  EXPECT_EQ(agents->status("com.qorm.vorn.host.nothing"), ServiceStatus::notFound);

  ASSERT_EQ(agents->registerJob(host), std::nullopt);
  EXPECT_EQ(agents->status(host), ServiceStatus::enabled);
  const auto unit = slurp(root / "home/.config/systemd/user" / (std::string(host) + ".service"));
  EXPECT_NE(unit.find("Environment=\"CORVANE_LOGIN_LAUNCH=1\""), std::string::npos) << unit;
  EXPECT_NE(unit.find("Environment=\"XPC_SERVICE_NAME=com.qorm.vorn.host.agent\""), std::string::npos) << unit;
  EXPECT_NE(unit.find("ExecStart=\"/bin/sleep\" \"30\""), std::string::npos) << unit;
  EXPECT_EQ(report().kind, AgentReport::Kind::notRunning);

  ASSERT_TRUE(agents->kickstart(host));
  const auto running = report();
  ASSERT_EQ(running.kind, AgentReport::Kind::running) << agents->print(host);
  const auto environ = slurp("/proc/" + std::to_string(running.pid) + "/environ");
  EXPECT_NE(environ.find("XPC_SERVICE_NAME=com.qorm.vorn.host.agent"), std::string::npos);
  EXPECT_NE(environ.find("CORVANE_LOGIN_LAUNCH=1"), std::string::npos);

  // A second kickstart replaces the job's process.
  ASSERT_TRUE(agents->kickstart(host));
  const auto again = report();
  ASSERT_EQ(again.kind, AgentReport::Kind::running);
  EXPECT_NE(again.pid, running.pid);

  ASSERT_EQ(agents->unregisterJob(host), std::nullopt);
  EXPECT_EQ(agents->status(host), ServiceStatus::notRegistered);
  EXPECT_EQ(report(), AgentReport::notRegistered());
  for (int i = 0; i < 50 && ::kill(again.pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST_F(LaunchAgentsTest, RefusalsAndProgramsThatCannotStart) {
  knob("refuse:enable");
  auto refused = agents->registerJob(host);
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->find("Access denied"), std::string::npos) << *refused;
  EXPECT_EQ(agents->status(host), ServiceStatus::notRegistered);

  fs::remove(root / "state/knobs");
  ASSERT_EQ(agents->registerJob(host), std::nullopt);
  knob("spawn-fail");
  EXPECT_FALSE(agents->kickstart(host));
  const auto failed = report();
  EXPECT_EQ(failed.kind, AgentReport::Kind::spawnFailed) << agents->print(host);
}

TEST_F(LaunchAgentsTest, TheAwakeHelperWaitsForTheOwnersInstall) {
  EXPECT_EQ(agents->status(awake), ServiceStatus::notRegistered);
  EXPECT_TRUE(agents->registerJob(awake));
  EXPECT_EQ(agents->status(awake), ServiceStatus::requiresApproval);
  fs::create_directories(root / "etc");
  std::ofstream(root / "etc" / (std::string(awake) + ".service")) << "[Service]\n";
  EXPECT_EQ(agents->status(awake), ServiceStatus::enabled);
  EXPECT_EQ(agents->registerJob(awake), std::nullopt);
}

TEST(LaunchdPrintTest, ShowPropertiesInLaunchdsLayout) {
  const struct {
    const char* show;
    AgentReport want;
  } cases[] = {
      {"LoadState=loaded\nActiveState=active\nMainPID=41\nExecMainCode=0\nExecMainStatus=0\nResult=success\n",
       AgentReport::running(41)},
      {"LoadState=loaded\nActiveState=inactive\nMainPID=0\nExecMainCode=1\nExecMainStatus=0\nResult=success\n",
       AgentReport::exitedCleanly()},
      {"LoadState=loaded\nActiveState=failed\nMainPID=0\nExecMainCode=1\nExecMainStatus=3\nResult=exit-code\n",
       AgentReport::notRunning()},
      {"LoadState=loaded\nActiveState=failed\nMainPID=0\nExecMainCode=2\nExecMainStatus=9\nResult=signal\n",
       AgentReport::notRunning()},
      {"LoadState=loaded\nActiveState=inactive\nMainPID=0\nExecMainCode=0\nExecMainStatus=0\nResult=success\n",
       AgentReport::notRunning()},
      {"LoadState=not-found\n", AgentReport::notRegistered()},
  };
  for (const auto& c : cases) EXPECT_EQ(AgentReport::parse(platform::launchdPrint("gui/0/x", c.show)), c.want) << c.show;
  const auto spawn = AgentReport::parse(platform::launchdPrint(
      "gui/0/x", "LoadState=loaded\nActiveState=failed\nMainPID=0\nExecMainCode=1\nExecMainStatus=203\nResult=exit-code\n"));
  EXPECT_EQ(spawn.kind, AgentReport::Kind::spawnFailed);
}

TEST(UnitForTest, QuotesWhatTheManagerWouldReadOtherwise) {
  const auto unit = platform::unitFor(
      R"({"Label":"a.b","BundleProgram":"Contents/MacOS/Host","ProgramArguments":["Host","50% \"x\" $HOME"],"EnvironmentVariables":{"K":"v w"}})",
      "/opt/Wendrel Host.app");
  ASSERT_TRUE(unit);
  EXPECT_NE(unit->find(R"(ExecStart="/opt/Wendrel Host.app/Contents/MacOS/Host" "50%% \"x\" $$HOME")"), std::string::npos)
      << *unit;
  EXPECT_NE(unit->find(R"(Environment="K=v w")"), std::string::npos) << *unit;
  EXPECT_FALSE(platform::unitFor(R"({"Label":"a","Program":"/bin/x\nExecStart=/bin/evil"})", "/"));
  EXPECT_FALSE(platform::unitFor(R"({"Program":"/bin/x"})", "/"));
  EXPECT_FALSE(platform::unitFor("not json", "/"));
}

}  // namespace
