#include <signal.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>

#include "CorvaneCore/Services/OwnApps.h"
#include "RescueTestKit.h"
#include "VornRescue/HostProcesses.h"
#include "platform/LaunchAgents.h"

#ifndef VORN_STANDIN_SYSTEMCTL
#error "VORN_STANDIN_SYSTEMCTL names the package's stand-in systemctl"
#endif

namespace vorn::hostcontroltests {

using namespace vorn::testkit;
using namespace std::chrono_literals;

struct HostControlFixture : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  Scratch scratch;
  StandInTools standIn{scratch.path / "tools"};
  fs::path hostExe = fakeHostProgram(scratch.path);
  Lines lines;
  RescueLog log{ctx, scratch.path / "Logs" / "VornRescue.log", lines.sink()};
  std::shared_ptr<HostControl> control =
      std::make_shared<HostControl>(boost::asio::make_strand(ctx), toolsFor(standIn, hostExe, scratch.path));

  std::optional<RescueStart> restart() {
    bool done = false;
    std::optional<RescueStart> result;
    boost::asio::co_spawn(ctx, control->restart(log), [&](std::exception_ptr, std::optional<RescueStart> r) {
      result = r;
      done = true;
    });
    EXPECT_TRUE(pumpUntil(driver, [&] { return done; }));
    return result;
  }
  HostState state() {
    bool done = false;
    HostState result;
    boost::asio::co_spawn(ctx, control->state(), [&](std::exception_ptr, HostState s) {
      result = s;
      done = true;
    });
    EXPECT_TRUE(pumpUntil(driver, [&] { return done; }));
    return result;
  }
  std::string target() const { return "gui/" + std::to_string(::getuid()) + "/com.qorm.vorn.host.agent"; }
};

TEST_F(HostControlFixture, StateNamesTheFirstRunningCopyOfTheHostProgramOnly) {
  const auto idle = state();
  EXPECT_FALSE(idle.running);
  EXPECT_FALSE(idle.pid);
  EXPECT_FALSE(idle.since);
  EXPECT_EQ(RescueReply::state(idle).encoded(), R"({"host":{"running":false},"type":"rescue_state"})");

  // Another program (the real sleep) is not the host, however it is named.
  auto stranger = startCopy("/bin/sleep");
  auto first = startCopy(hostExe);
  auto second = startCopy(hostExe);
  ASSERT_TRUE(stranger && first && second);
  ASSERT_TRUE(pumpUntil(driver, [&] { return HostProcesses::list(hostExe, ::getuid()).size() == 2; }));
  const auto running = state();
  EXPECT_TRUE(running.running);
  EXPECT_EQ(running.pid, std::min(first->pid(), second->pid()));
  ASSERT_TRUE(running.since);
  // The start time is the process's, from the kernel's boot clock: close to now on the real calendar.
  const auto off = std::chrono::system_clock::now() - *running.since;
  EXPECT_LT(std::chrono::abs(off), std::chrono::minutes(2));
  EXPECT_FALSE(HostProcesses::isHost(stranger->pid(), hostExe, ::getuid()));
  EXPECT_FALSE(HostProcesses::isHost(first->pid(), hostExe, ::getuid() + 1));
}

// Each row: the copies that run, how the stand-in service manager answers, and what the restart does.
TEST_F(HostControlFixture, RestartFollowsThePlanAndTheToolsOutcomes) {
  enum Copy { managed, byHand };
  struct Row {
    const char* name;
    bool agentLoaded;
    std::vector<Copy> copies;
    bool managedRunning;  // the agent's report names the managed copy
    int kickstart;
    int open;
    std::string lastLine;  // "%t" stands for the agent target
    std::optional<RescueStart> result;
  };
  const std::vector<Row> rows = {
      {"agent not loaded, no host", false, {}, false, 0, 0, "socorro: host aberto pelo LaunchServices · ok",
       RescueStart::open},
      {"agent not loaded, open fails", false, {}, false, 0, 1, "socorro: host aberto pelo LaunchServices · falhou",
       std::nullopt},
      {"agent not loaded, a copy by hand", false, {byHand}, false, 0, 0,
       "socorro: host aberto pelo LaunchServices · ok", RescueStart::open},
      {"agent runs the only copy", true, {managed}, true, 0, 0, "socorro: reinício pelo launchd (%t)",
       RescueStart::kickstart},
      {"two copies, one by hand", true, {managed, byHand}, true, 0, 0, "socorro: reinício pelo launchd (%t)",
       RescueStart::kickstart},
      {"agent loaded but names no process", true, {byHand}, false, 0, 0, "socorro: reinício pelo launchd (%t)",
       RescueStart::kickstart},
      {"kickstart fails, open works", true, {managed}, true, 1, 0,
       "socorro: o kickstart falhou · host aberto pelo LaunchServices · ok", RescueStart::open},
      {"kickstart and open fail", true, {}, false, 1, 1,
       "socorro: o kickstart falhou · host aberto pelo LaunchServices · falhou", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    lines.clear();
    fs::remove(standIn.folder / "calls");
    std::vector<std::unique_ptr<platform::ChildProcess>> copies;
    std::optional<pid_t> managedPid;
    for (auto role : row.copies) {
      copies.push_back(startCopy(hostExe));
      ASSERT_TRUE(copies.back());
      if (role == managed) managedPid = copies.back()->pid();
    }
    ASSERT_TRUE(pumpUntil(driver, [&] { return HostProcesses::list(hostExe, ::getuid()).size() == copies.size(); }));
    if (row.agentLoaded)
      standIn.set("agent-pid", row.managedRunning && managedPid ? std::to_string(*managedPid) : "0");
    else
      standIn.unset("agent-pid");
    standIn.set("kickstart", std::to_string(row.kickstart));
    standIn.set("open", std::to_string(row.open));

    EXPECT_EQ(restart(), row.result);
    auto expected = row.lastLine;
    if (auto at = expected.find("%t"); at != std::string::npos) expected.replace(at, 2, target());
    EXPECT_EQ(lines.last(), expected);

    // Copies outside the agent are force-terminated and logged; the managed one is left to the agent.
    int quitLines = 0;
    for (std::size_t i = 0; i < copies.size(); ++i) {
      const bool spared = row.copies[i] == managed && row.managedRunning;
      const std::string line = "socorro: host pid " + std::to_string(copies[i]->pid()) + " fora do agente · encerrado";
      if (spared) {
        EXPECT_FALSE(copies[i]->poll()) << "the agent's own copy keeps running";
        EXPECT_EQ(lines.count(line), 0);
      } else {
        auto ended = copies[i]->wait();
        EXPECT_EQ(ended.end, platform::ProcessResult::End::signaled);
        EXPECT_EQ(ended.status, SIGKILL);
        EXPECT_EQ(lines.count(line), 1);
        ++quitLines;
      }
    }
    EXPECT_EQ(lines.count("fora do agente"), quitLines);
    const auto calls = standIn.calls();
    EXPECT_EQ(calls.find("restart com.qorm.vorn.host.agent.service") != std::string::npos, row.agentLoaded);
    const bool opened = !row.agentLoaded || row.kickstart != 0;
    EXPECT_EQ(calls.find("systemd-run --user --collect " + hostExe.string()) != std::string::npos, opened);
  }
}

// A tool that never ends is killed at the limit, so later restarts are not held up behind it.
TEST_F(HostControlFixture, AToolThatNeverEndsIsKilledAfterTenSeconds) {
  struct Row {
    const char* hang;
    bool agentLoaded;
    std::string lastLine;
    std::optional<RescueStart> result;
  };
  const std::vector<Row> rows = {
      // A print that never answers counts as no report: the host is opened instead.
      {"show", true, "socorro: host aberto pelo LaunchServices · ok", RescueStart::open},
      {"restart", true, "socorro: o kickstart falhou · host aberto pelo LaunchServices · ok", RescueStart::open},
      {"run", false, "socorro: host aberto pelo LaunchServices · falhou", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.hang);
    lines.clear();
    fs::remove(standIn.folder / "hung");
    if (row.agentLoaded)
      standIn.set("agent-pid", "0");
    else
      standIn.unset("agent-pid");
    standIn.set("hang", row.hang);
    bool done = false;
    std::optional<RescueStart> result;
    boost::asio::co_spawn(ctx, control->restart(log), [&](std::exception_ptr, std::optional<RescueStart> r) {
      result = r;
      done = true;
    });
    ASSERT_TRUE(pumpUntil(driver, [&] { return standIn.hung(); }));
    const pid_t tool = standIn.hungPid();
    // Host control takes one call at a time: a state asked meanwhile waits for the restart.
    bool stateDone = false;
    boost::asio::co_spawn(ctx, control->state(), [&](std::exception_ptr, HostState) { stateDone = true; });
    driver.runFor(9s);
    settle(driver);
    EXPECT_FALSE(done) << "still within the limit";
    EXPECT_FALSE(stateDone);
    standIn.unset("hang");
    driver.runFor(1s);
    ASSERT_TRUE(pumpUntil(driver, [&] { return done; }));
    EXPECT_TRUE(pumpUntil(driver, [&] { return stateDone; }));
    EXPECT_EQ(lines.last(), row.lastLine);
    EXPECT_EQ(result, row.result);
    EXPECT_NE(::kill(tool, 0), 0) << "the hung tool was killed and reaped";
  }
}

// With the package's stand-in service manager, which really runs the host's agent: the copy
// started by hand is ended and the agent's own copy is restarted.
TEST(HostControlWithTheStandInManager, TheHandStartedCopyEndsAndTheAgentsCopyIsRestarted) {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  Scratch scratch;
  Lines lines;
  RescueLog log{ctx, scratch.path / "VornRescue.log", lines.sink()};
  const fs::path home = scratch.path / "home";
  const auto hostExe = fakeHostProgram(scratch.path);
  HostTools tools;
  tools.systemctl = VORN_STANDIN_SYSTEMCTL;
  tools.systemdRun = "/bin/false";
  tools.hostExecutable = hostExe;
  tools.bundle = scratch.path / "Host.app";
  tools.unitFolder = home / ".config" / "systemd" / "user";
  tools.environment = {{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}};
  tools.uid = ::getuid();
  writeFile(*tools.bundle / "Contents" / "Library" / "LaunchAgents" / "com.qorm.vorn.host.agent.plist",
            R"({"Label":"com.qorm.vorn.host.agent","BundleProgram":"Contents/MacOS/CorvaneApp",)"
            R"("ProgramArguments":["CorvaneApp","600"]})");
  // The host's agent is registered and running.
  platform::SystemdJobs jobs;
  jobs.systemctl = tools.systemctl;
  jobs.unitFolder = tools.unitFolder;
  jobs.bundle = tools.bundle;
  jobs.environment = tools.environment;
  jobs.uid = tools.uid;
  auto agents = platform::systemdLaunchAgents(jobs, std::make_shared<platform::ProcessRunner>());
  ASSERT_EQ(agents->registerJob(OwnApps::hostAgentLabel), std::nullopt);
  struct Retire {
    std::shared_ptr<platform::LaunchAgents> agents;
    ~Retire() { agents->unregisterJob(OwnApps::hostAgentLabel); }
  } retire{agents};
  ASSERT_TRUE(agents->kickstart(OwnApps::hostAgentLabel));
  ASSERT_TRUE(pumpUntil(driver, [&] { return HostProcesses::list(hostExe, ::getuid()).size() == 1; }));
  const auto managed = HostProcesses::list(hostExe, ::getuid()).front().pid;
  auto byHand = startCopy(hostExe);
  ASSERT_TRUE(byHand);
  ASSERT_TRUE(pumpUntil(driver, [&] { return HostProcesses::list(hostExe, ::getuid()).size() == 2; }));

  auto control = std::make_shared<HostControl>(boost::asio::make_strand(ctx), tools);
  bool done = false;
  std::optional<RescueStart> result;
  boost::asio::co_spawn(ctx, control->restart(log), [&](std::exception_ptr, std::optional<RescueStart> r) {
    result = r;
    done = true;
  });
  ASSERT_TRUE(pumpUntil(driver, [&] { return done; }));
  EXPECT_EQ(result, RescueStart::kickstart);
  const auto said = lines.all();
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0], "socorro: host pid " + std::to_string(byHand->pid()) + " fora do agente · encerrado");
  EXPECT_EQ(said[1],
            "socorro: reinício pelo launchd (gui/" + std::to_string(::getuid()) + "/com.qorm.vorn.host.agent)");
  EXPECT_EQ(byHand->wait().status, SIGKILL);
  // The agent runs its copy again: one copy, a new process.
  ASSERT_TRUE(pumpUntil(driver, [&] {
    auto copies = HostProcesses::list(hostExe, ::getuid());
    return copies.size() == 1 && copies.front().pid != managed;
  }));
}

TEST(HostToolsOfThisMachine, TheHostIsTheProgramOfTheAgentsOwnPackage) {
  const fs::path packaged = "/opt/Wendrel Host.app/Contents/Helpers/VornRescue";
  EXPECT_EQ(HostTools::bundleOf(packaged), fs::path("/opt/Wendrel Host.app"));
  EXPECT_FALSE(HostTools::bundleOf("/opt/build/VornRescue"));

  const auto inPackage = HostTools::standard(packaged, "/home/owner");
  EXPECT_EQ(inPackage.hostExecutable, fs::path("/opt/Wendrel Host.app/Contents/MacOS/CorvaneApp"));
  EXPECT_EQ(inPackage.bundle, fs::path("/opt/Wendrel Host.app"));
  EXPECT_EQ(inPackage.unitFolder, fs::path("/home/owner/.config/systemd/user"));
  EXPECT_EQ(inPackage.environment.at("HOME"), "/home/owner");
  EXPECT_EQ(inPackage.systemdRun, fs::path("/usr/bin/systemd-run"));
  EXPECT_EQ(inPackage.uid, ::getuid());
  EXPECT_EQ(inPackage.limit, std::chrono::seconds(10));
  // The user's own manager when it answers, else the package's stand-in.
  EXPECT_TRUE(inPackage.systemctl == fs::path("/usr/bin/systemctl") ||
              inPackage.systemctl == fs::path("/opt/Wendrel Host.app/Contents/Helpers/systemctl"))
      << inPackage.systemctl;

  const auto loose = HostTools::standard("/opt/build/VornRescue", "/home/owner");
  EXPECT_EQ(loose.hostExecutable, fs::path("/opt/build/CorvaneApp"));
  EXPECT_FALSE(loose.bundle);
}

}  // namespace vorn::hostcontroltests

namespace vorn::hostcontroltests {

// An update replaces the program under a running copy: that copy is still the host, to report and to end.
TEST_F(HostControlFixture, ACopyRunningFromAProgramAnUpdateReplacedIsStillTheHost) {
  auto old = startCopy(hostExe);
  ASSERT_TRUE(old);
  ASSERT_TRUE(pumpUntil(driver, [&] { return HostProcesses::list(hostExe, ::getuid()).size() == 1; }));
  // The new version is written beside the old one and moved over it, as an installer does.
  const auto fresh = hostExe.parent_path() / "CorvaneApp.new";
  fs::copy_file("/bin/sleep", fresh);
  fs::permissions(fresh, fs::perms::owner_all);
  fs::rename(fresh, hostExe);
  const auto copies = HostProcesses::list(hostExe, ::getuid());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].pid, old->pid());
  EXPECT_TRUE(HostProcesses::isHost(old->pid(), hostExe, ::getuid()));
  EXPECT_TRUE(state().running);
  // A program of the same name elsewhere is still a stranger.
  auto stranger = startCopy("/bin/sleep");
  ASSERT_TRUE(stranger);
  EXPECT_FALSE(HostProcesses::isHost(stranger->pid(), hostExe, ::getuid()));
  EXPECT_TRUE(HostProcesses::forceTerminate(old->pid(), hostExe, ::getuid()));
  EXPECT_EQ(old->wait().end, platform::ProcessResult::End::signaled);
}

}  // namespace vorn::hostcontroltests
