// The login agent, its health probe, the package's location and the
// hand-over to the service manager, over a scripted service manager (and the
// stand-in `systemctl` for the probe), in virtual time.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <map>

#include "CorvaneApp/AgentHealth.h"
#include "CorvaneApp/AppLocation.h"
#include "CorvaneApp/HostRelaunch.h"
#include "CorvaneApp/LoginItem.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"
#include "TempHome.h"
#include "platform/LaunchAgents.h"
#include "platform/UserDefaults.h"
#include "platform/linux/ProcessRunner.h"

using namespace corvane;
using platform::ServiceStatus;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace login_agent_tests {

constexpr const char* agentLabel = "com.qorm.vorn.host.agent";

// The service manager as each test scripts it.
struct ScriptedAgents final : platform::LaunchAgents {
  std::map<std::string, ServiceStatus> statuses;
  std::optional<std::string> registerFailure, unregisterFailure;
  std::string printed;  // what print answers while the job is enabled
  std::vector<std::string> calls;

  ServiceStatus status(std::string_view label) override {
    auto found = statuses.find(std::string(label));
    return found == statuses.end() ? ServiceStatus::notRegistered : found->second;
  }
  std::optional<std::string> registerJob(std::string_view label) override {
    calls.push_back("register " + std::string(label));
    if (registerFailure) return registerFailure;
    statuses[std::string(label)] = ServiceStatus::enabled;
    return std::nullopt;
  }
  std::optional<std::string> unregisterJob(std::string_view label) override {
    calls.push_back("unregister " + std::string(label));
    if (unregisterFailure) return unregisterFailure;
    statuses.erase(std::string(label));
    return std::nullopt;
  }
  std::string print(std::string_view label) override {
    calls.push_back("print " + std::string(label));
    return status(label) == ServiceStatus::enabled ? printed : "Could not find service\n";
  }
  bool kickstart(std::string_view label) override {
    calls.push_back("kickstart " + std::string(label));
    return true;
  }
  std::optional<std::vector<std::string>> kickstartCommand(std::string_view label) const override {
    return std::vector<std::string>{"/usr/bin/systemctl", "--user", "restart", std::string(label) + ".service"};
  }
};

struct LoginAgentTest : VirtualTimeHome {
  std::shared_ptr<ScriptedAgents> agents = std::make_shared<ScriptedAgents>();
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  std::vector<platform::ProcessRequest> started;
  bool startWorks = true;
  std::vector<std::string> lines;

  fs::path makePackage(const fs::path& at, const std::string& job = R"({"Label":"com.qorm.vorn.host.agent"})") {
    write(at / "Contents/Library/LaunchAgents/com.qorm.vorn.host.agent.plist", job);
    write(at / "Contents/MacOS/CorvaneApp", "#!/bin/sh\n");
    return at;
  }

  HostPackage package(const fs::path& bundle) {
    HostPackage p;
    p.bundle = bundle;
    p.executable = bundle / "Contents/MacOS/CorvaneApp";
    p.registry = folder() / AppLocation::registryName;
    p.home = home;
    p.applications = home / "Applications-system";
    p.writable = [](const fs::path&) { return false; };
    p.startDetached = [this](const platform::ProcessRequest& r) {
      started.push_back(r);
      return startWorks;
    };
    return p;
  }

  LoginContext context(const fs::path& bundle) { return LoginContext{agents, defaults, package(bundle)}; }

  RelaunchContext relaunch(const fs::path& bundle, LaunchOptions::Environment env = {}) {
    RelaunchContext c;
    c.login = context(bundle);
    c.pid = 4242;
    c.uid = 501;
    c.environment = env;
    c.login.package.environment = std::move(env);
    c.log = [this](const std::string& line) { lines.push_back(line); };
    return c;
  }

  // Runs `enable` to its end in virtual time.
  std::optional<LoginItemError> enable(const LoginContext& c) {
    std::optional<std::optional<LoginItemError>> result;
    boost::asio::co_spawn(ctx, LoginItem::enable(c), [&](std::exception_ptr, std::optional<LoginItemError> r) {
      result = std::move(r);
    });
    driver->runUntilIdle();
    EXPECT_TRUE(result);
    return result ? *result : std::nullopt;
  }

  static std::string hashOf(const std::string& text) { return Hex::encode(Crypto::sha256(Crypto::view(text))); }
};

TEST_F(LoginAgentTest, EnableRefusesCopiesThatCannotOpenAtLoginAndReportsJobsThatCannotStart) {
  const auto good = makePackage(home / "Apps/Wendrel Host.app");
  // Under /Volumes/ or translocated: refused before the manager is asked.
  for (const char* path : {"/Volumes/Wendrel/Wendrel Host.app", "/private/var/folders/x/AppTranslocation/1/Wendrel Host.app"}) {
    SCOPED_TRACE(path);
    agents->calls.clear();
    auto error = enable(context(path));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, LoginItemError::Kind::runningFromDiskImage);
    EXPECT_EQ(error->description(), "Wendrel Host is running from an install disk. Move it to Applications and try again.");
    EXPECT_TRUE(agents->calls.empty());
  }
  // "/VolumesX/…" and a folder merely named like the translocation folder are ordinary places.
  for (const char* path : {"/VolumesX/Wendrel Host.app", "/tmp/MyAppTranslocation/Wendrel Host.app"}) {
    auto p = package(path);
    EXPECT_FALSE(AppLocation::isTranslocated(p)) << path;
  }

  // Two other recorded copies that still exist, one gone: the text lists the two.
  const auto second = makePackage(home / "Disk/Wendrel Host.app");
  const auto third = makePackage(home / "Old/Wendrel Host.app");
  auto c = context(good);
  for (const auto& copy : {good, second, home / "Gone/Wendrel Host.app", third}) {
    auto other = c.package;
    other.bundle = copy;
    AppLocation::noteRunningCopy(other);
  }
  AppLocation::noteRunningCopy(c.package);  // recorded once only
  EXPECT_EQ(AppLocation::registeredCopies(c.package),
            (std::vector<std::string>{good.string(), second.string(), third.string()}));
  auto duplicate = enable(c);
  ASSERT_TRUE(duplicate);
  EXPECT_EQ(duplicate->kind, LoginItemError::Kind::duplicateCopies);
  EXPECT_EQ(duplicate->description(),
            "There's more than one copy of Wendrel Host on this Mac, so macOS can't tell which to open at login. "
            "Eject the disk or delete the extra copies:\n• " +
                second.string() + "\n• " + third.string());
  EXPECT_TRUE(agents->calls.empty());
  fs::remove_all(second);
  fs::remove_all(third);

  // The manager refuses: its text, nothing stored.
  agents->registerFailure = "Access denied";
  auto refused = enable(c);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->description(), "Access denied");
  EXPECT_FALSE(defaults->text(LoginItem::hashKey));
  agents->registerFailure.reset();

  // Registered, but the job could not be spawned: asked 3 s later, unregistered, the detail in the text.
  agents->calls.clear();
  agents->printed = "gui/501/com.qorm.vorn.host.agent = {\n\tstate = not running\n\tjob state = spawn failed\n"
                    "\tlast exit code = 78: EX_CONFIG\n}\n";
  const auto before = HostClock::now();
  auto spawn = enable(c);
  EXPECT_GE(HostClock::now() - before, 3s);
  ASSERT_TRUE(spawn);
  EXPECT_EQ(spawn->description(),
            "macOS registered the login item but couldn't launch Wendrel Host (EX_CONFIG). Eject install disks, "
            "delete extra copies, and try again.");
  EXPECT_EQ(agents->calls, (std::vector<std::string>{"register com.qorm.vorn.host.agent", "print com.qorm.vorn.host.agent",
                                                     "unregister com.qorm.vorn.host.agent"}));
  EXPECT_FALSE(defaults->text(LoginItem::hashKey));
  EXPECT_EQ(LoginItem::statusDescription(c), "off");

  // Running, not running, exited cleanly or unknown to the manager: success, the job file's fingerprint kept.
  for (const char* said : {"gui/501/x = {\n\tstate = running\n\tpid = 812\n}\n", "gui/501/x = {\n\tstate = not running\n}\n",
                           "gui/501/x = {\n\tlast exit code = 0\n}\n", "Could not find service"}) {
    SCOPED_TRACE(said);
    agents->printed = said;
    defaults->remove(LoginItem::hashKey);
    EXPECT_EQ(enable(c), std::nullopt);
    EXPECT_EQ(defaults->text(LoginItem::hashKey), hashOf(R"({"Label":"com.qorm.vorn.host.agent"})"));
    EXPECT_EQ(LoginItem::statusDescription(c), "on");
  }
}

TEST_F(LoginAgentTest, FingerprintDecidesTheRefreshAndDisableRetiresTheRescueAgent) {
  const auto bundle = makePackage(home / "Apps/Wendrel Host.app");
  auto c = context(bundle);
  const auto hash = hashOf(R"({"Label":"com.qorm.vorn.host.agent"})");
  EXPECT_EQ(LoginItem::currentPlistHash(c), hash);
  EXPECT_EQ(LoginItem::currentPlistHash(context(home / "nowhere.app")), std::nullopt);

  struct Row {
    const char* name;
    ServiceStatus status;
    std::optional<std::string> stored;
    bool want;
  } rows[] = {
      {"waiting for approval", ServiceStatus::requiresApproval, std::nullopt, false},
      {"off", ServiceStatus::notRegistered, "old", false},
      {"enabled, none stored", ServiceStatus::enabled, std::nullopt, true},
      {"enabled, other stored", ServiceStatus::enabled, "old", true},
      {"enabled, same stored", ServiceStatus::enabled, hash, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    agents->statuses[agentLabel] = r.status;
    if (r.stored) defaults->set(LoginItem::hashKey, *r.stored);
    else defaults->remove(LoginItem::hashKey);
    EXPECT_EQ(LoginItem::needsRefresh(c), r.want);
  }
  // An unreadable job file with a fingerprint stored needs a refresh; with none stored it does not.
  auto unreadable = context(home / "nowhere.app");
  agents->statuses[agentLabel] = ServiceStatus::enabled;
  defaults->set(LoginItem::hashKey, hash);
  EXPECT_TRUE(LoginItem::needsRefresh(unreadable));
  defaults->remove(LoginItem::hashKey);
  EXPECT_FALSE(LoginItem::needsRefresh(unreadable));

  // The refresh unregisters, registers again and keeps the new fingerprint.
  defaults->set(LoginItem::hashKey, "old");
  agents->calls.clear();
  std::optional<LoginItem::Refresh> refreshed;
  boost::asio::co_spawn(ctx, LoginItem::refreshIfNeeded(c),
                        [&](std::exception_ptr, LoginItem::Refresh r) { refreshed = r; });
  driver->runUntilIdle();
  ASSERT_TRUE(refreshed);
  EXPECT_TRUE(refreshed->refreshed);
  EXPECT_FALSE(refreshed->error);
  EXPECT_EQ(agents->calls.front(), "unregister com.qorm.vorn.host.agent");
  EXPECT_EQ(defaults->text(LoginItem::hashKey), hash);

  for (int status : {0, 1, 2, 3, 7})
    EXPECT_EQ(LoginItem::statusDescription(status),
              (std::vector<std::string_view>{"off", "on", "waiting for approval in System Settings",
                                             "agent plist not found in the bundle", "unknown"})[std::min(status, 4)]);

  // Off: the fingerprint goes and the rescue agent is retired; a refused unregistering still retires it.
  agents->statuses["com.qorm.vorn.host.rescue"] = ServiceStatus::enabled;
  EXPECT_EQ(LoginItem::disable(c), std::nullopt);
  EXPECT_FALSE(defaults->text(LoginItem::hashKey));
  EXPECT_EQ(agents->status("com.qorm.vorn.host.rescue"), ServiceStatus::notRegistered);
  agents->statuses[agentLabel] = ServiceStatus::enabled;
  agents->statuses["com.qorm.vorn.host.rescue"] = ServiceStatus::enabled;
  agents->unregisterFailure = "Operation not permitted";
  auto failed = LoginItem::disable(c);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->description(), "Operation not permitted");
  EXPECT_EQ(agents->calls.back(), "unregister com.qorm.vorn.host.rescue");
}

TEST_F(LoginAgentTest, HandOverPlansStartsTheHelperAndConsumesTheRelaunchMark) {
  const auto bundle = makePackage(home / "Apps/Wendrel Host.app");
  auto c = relaunch(bundle);
  agents->statuses[agentLabel] = ServiceStatus::enabled;
  defaults->set(LoginItem::hashKey, *LoginItem::currentPlistHash(c.login));
  agents->printed = "gui/501/x = {\n\tstate = not running\n}\n";

  // Only exactly "1" marks the agent's own process.
  for (const char* value : {"true", "01", ""})
    EXPECT_FALSE(HostRelaunch::isAgentProcess({{"CORVANE_LOGIN_LAUNCH", value}})) << value;
  EXPECT_TRUE(HostRelaunch::isAgentProcess({{"CORVANE_LOGIN_LAUNCH", "1"}}));

  // Kickstart: the helper is /bin/sh with the paths as arguments and the manager's command after them.
  EXPECT_EQ(HostRelaunch::handoverPlan(c), LaunchdHandover::Plan::kickstart);
  ASSERT_TRUE(HostRelaunch::handOver(c, "item de login ligado"));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].executable, "/bin/sh");
  const auto& args = started[0].arguments;
  ASSERT_EQ(args.size(), 11u);
  EXPECT_EQ(args[1].rfind(std::string(LaunchdHandover::waitPiece), 0), 0u);
  EXPECT_EQ(std::vector<std::string>(args.begin() + 2, args.end()),
            (std::vector<std::string>{"vorn-handover", "4242", "gui/501/com.qorm.vorn.host.agent", bundle.string(),
                                      (bundle / "Contents/MacOS/CorvaneApp").string(), "/usr/bin/systemctl", "--user",
                                      "restart", "com.qorm.vorn.host.agent.service"}));
  EXPECT_EQ(lines.back(),
            "item de login ligado: pid 4242 fora do agente · devolvo ao launchd (kickstart de gui/501/com.qorm.vorn.host.agent)");

  // The script runs as written: with the old process gone it runs the manager's command at once.
  {
    platform::ProcessRequest run;
    run.executable = "/bin/sh";
    run.arguments = std::vector<std::string>(args.begin(), args.begin() + 7);
    run.arguments[3] = "999999999";  // no such process
    for (std::string word : std::vector<std::string>{"/bin/sh", "-c", "echo kicked > \"$0\"", (home / "kicked").string()})
      run.arguments.push_back(word);
    EXPECT_TRUE(platform::ProcessRunner().run(run).succeeded());
    EXPECT_EQ(contents(home / "kicked"), "kicked\n");
  }

  // The job file changed since registering: a new registration.
  defaults->set(LoginItem::hashKey, "old");
  ASSERT_TRUE(HostRelaunch::handOver(c, "item de login ligado"));
  EXPECT_NE(started.back().arguments[1].find("\"$x\" --login-item off; \"$x\" --login-item on && \"$@\""),
            std::string::npos);
  EXPECT_EQ(started.back().arguments.size(), 11u);
  EXPECT_EQ(lines.back(), "item de login ligado: pid 4242 fora do agente · devolvo ao launchd (registro novo do item de login)");

  // A helper that does not start: logged, the host stays.
  startWorks = false;
  EXPECT_FALSE(HostRelaunch::handOver(c, "reinício"));
  EXPECT_EQ(lines.back(), "reinício: o ajudante do launchd não abriu · sigo fora do agente");
  startWorks = true;

  // Stay, without a word: the agent's own process, a job already running, the item off.
  const auto said = lines.size();
  const auto tried = started.size();
  EXPECT_FALSE(HostRelaunch::handOver(relaunch(bundle, {{"CORVANE_LOGIN_LAUNCH", "1"}}), "x"));
  agents->printed = "gui/501/x = {\n\tstate = running\n\tpid = 9\n}\n";
  EXPECT_FALSE(HostRelaunch::handOver(c, "x"));
  agents->statuses.erase(agentLabel);
  EXPECT_FALSE(HostRelaunch::handOver(c, "x"));
  EXPECT_EQ(lines.size(), said);
  EXPECT_EQ(started.size(), tried);

  // The relaunch mark: 299 s old hands over, 300 s or in the future does not; the key goes either way.
  agents->statuses[agentLabel] = ServiceStatus::enabled;
  agents->printed = "gui/501/x = {\n\tstate = not running\n}\n";
  const auto now = HostClock::wallNow();
  struct Mark {
    std::chrono::seconds age;
    bool hands;
  } marks[] = {{299s, true}, {300s, false}, {-5s, false}};
  for (const auto& m : marks) {
    SCOPED_TRACE(m.age.count());
    defaults->set(LaunchdHandover::sparkleRelaunchKey, StoredValue::Date(now - m.age));
    EXPECT_EQ(HostRelaunch::handOverAfterSparkle(c, now), m.hands);
    EXPECT_FALSE(defaults->object(LaunchdHandover::sparkleRelaunchKey));
  }
  EXPECT_EQ(lines.back().rfind("relançado pelo ", 0), 0u);
  // A number in its place: no hand-over, and it stays.
  defaults->set(LaunchdHandover::sparkleRelaunchKey, int64_t{12});
  EXPECT_FALSE(HostRelaunch::handOverAfterSparkle(c, now));
  EXPECT_TRUE(defaults->object(LaunchdHandover::sparkleRelaunchKey));
}

TEST_F(LoginAgentTest, RestartKickstartsItsOwnJobElseHandsOverElseOpensThePackage) {
  const auto bundle = makePackage(home / "Apps/Wendrel Host.app");
  auto c = relaunch(bundle, {{"CORVANE_LOGIN_LAUNCH", "1"}});
  int quits = 0;
  auto quitSoon = [&] { ++quits; };

  // The manager runs this very process: a kickstart, no quit of our own.
  agents->statuses[agentLabel] = ServiceStatus::enabled;
  agents->printed = "gui/501/x = {\n\tstate = running\n\tpid = 4242\n}\n";
  EXPECT_TRUE(HostRelaunch::perform(c, quitSoon));
  EXPECT_EQ(lines.back(), "reinício pelo launchd (gui/501/com.qorm.vorn.host.agent, pid 4242)");
  EXPECT_EQ(agents->calls.back(), "kickstart com.qorm.vorn.host.agent");
  EXPECT_EQ(quits, 0);

  // Not the manager's: the package opened anew after 1 s, then this one quits.
  agents->printed = "gui/501/x = {\n\tstate = running\n\tpid = 77\n}\n";
  EXPECT_TRUE(HostRelaunch::perform(c, quitSoon));
  EXPECT_EQ(lines.back(), "reinício pelo LaunchServices (" + bundle.string() + ", pid 4242 não é o do launchd)");
  ASSERT_FALSE(started.empty());
  EXPECT_EQ(started.back().arguments.back(), (bundle / "Contents/MacOS/CorvaneApp").string());
  EXPECT_EQ(started.back().arguments[1].rfind("sleep 1; ", 0), 0u);
  // The opened copy is not the agent's job.
  EXPECT_FALSE(started.back().environment->contains("CORVANE_LOGIN_LAUNCH"));
  EXPECT_EQ(quits, 1);

  // Nothing could be started: no quit, so a host stays.
  startWorks = false;
  EXPECT_FALSE(HostRelaunch::perform(c, quitSoon));
  EXPECT_EQ(quits, 1);
  EXPECT_FALSE(AppLocation::relaunch(c.login.package, bundle));
}

TEST_F(LoginAgentTest, InstallingIntoApplicationsKeepsWhatIsThere) {
  const auto bundle = makePackage(home / "Volumes/Wendrel Host.app");
  auto p = package(bundle);
  // /Applications not writable and no ~/Applications: made, and the copy lands inside.
  auto done = AppLocation::installToApplications(p);
  ASSERT_TRUE(std::holds_alternative<fs::path>(done));
  EXPECT_EQ(std::get<fs::path>(done), home / "Applications/Wendrel Host.app");
  EXPECT_TRUE(fs::exists(home / "Applications/Wendrel Host.app/Contents/MacOS/CorvaneApp"));
  // An older copy there is kept, not replaced.
  write(home / "Applications/Wendrel Host.app/Contents/MacOS/CorvaneApp", "old");
  EXPECT_EQ(std::get<fs::path>(AppLocation::installToApplications(p)), home / "Applications/Wendrel Host.app");
  EXPECT_EQ(contents(home / "Applications/Wendrel Host.app/Contents/MacOS/CorvaneApp"), "old");
  // A writable /Applications is preferred.
  p.writable = [](const fs::path&) { return true; };
  EXPECT_EQ(AppLocation::applicationsDestination(p), home / "Applications-system/Wendrel Host.app");
  // No record: the running copy is the only one.
  EXPECT_EQ(AppLocation::registeredCopies(p), std::vector<std::string>{bundle.string()});
  EXPECT_TRUE(AppLocation::duplicateCopies(p).empty());
}

#ifdef VORN_STANDIN_SYSTEMCTL
TEST_F(LoginAgentTest, HealthThroughTheStandInServiceManager) {
  const auto bundle = home / "Wendrel Host.app";
  write(platform::jobFileOf(bundle, agentLabel),
        R"({"Label":"com.qorm.vorn.host.agent","Program":"/bin/sleep","ProgramArguments":["sleep","30"]})");
  platform::SystemdJobs jobs;
  jobs.systemctl = VORN_STANDIN_SYSTEMCTL;
  jobs.unitFolder = home / ".config/systemd/user";
  jobs.bundle = bundle;
  jobs.requestFolder = home;
  jobs.environment = {{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"},
                      {"VORN_SYSTEMCTL_STATE", (home / "state").string()}};
  jobs.uid = ::getuid();
  auto real = platform::systemdLaunchAgents(jobs, std::make_shared<platform::ProcessRunner>());
  EXPECT_EQ(AgentHealth::check(*real), AgentReport::notRegistered());
  ASSERT_EQ(real->registerJob(agentLabel), std::nullopt);
  EXPECT_EQ(AgentHealth::check(*real).kind, AgentReport::Kind::notRunning);
  ASSERT_TRUE(real->kickstart(agentLabel));
  const auto running = AgentHealth::check(*real);
  EXPECT_EQ(running.kind, AgentReport::Kind::running);
  EXPECT_GT(running.pid, 0);
  // A program that cannot be started reads as a spawn failure.
  write(home / "state/knobs", "spawn-fail\n");
  real->kickstart(agentLabel);
  EXPECT_EQ(AgentHealth::check(*real).kind, AgentReport::Kind::spawnFailed);
  EXPECT_EQ(real->unregisterJob(agentLabel), std::nullopt);
}
#endif

}  // namespace login_agent_tests
