#include "CorvaneApp/HostRelaunch.h"

#include <unistd.h>

#include "CorvaneApp/AgentHealth.h"
#include "CorvaneCore/Link/HangWatch.h"
#include "CorvaneCore/Services/OwnApps.h"
#include "platform/LaunchAgents.h"
#include "platform/UserDefaults.h"
#include "platform/linux/ProcessRunner.h"

namespace corvane {

namespace {

void say(const RelaunchContext& c, const std::string& line) {
  if (c.log) c.log(line);
}

bool startShell(const RelaunchContext& c, std::vector<std::string> arguments) {
  if (!c.login.package.startDetached) return false;
  platform::ProcessRequest request;
  request.executable = "/bin/sh";
  request.arguments = std::move(arguments);
  auto env = AppLocation::programEnvironment(c.login.package);
  if (c.login.agents)
    for (auto& [k, v] : c.login.agents->commandEnvironment()) env.try_emplace(k, v);
  request.environment = std::move(env);
  return c.login.package.startDetached(request);
}

}  // namespace

RelaunchContext RelaunchContext::current(LoginContext login, const LaunchOptions::Environment& env,
                                         std::function<void(const std::string&)> log) {
  RelaunchContext c;
  c.login = std::move(login);
  c.pid = static_cast<int32_t>(::getpid());
  c.uid = static_cast<uint32_t>(::getuid());
  c.environment = env;
  c.log = std::move(log);
  return c;
}

bool HostRelaunch::isAgentProcess(const LaunchOptions::Environment& env) {
  return LaunchOptions::flagSet(env, LaunchOptions::loginLaunchVariable);
}

LaunchdHandover::Facts HostRelaunch::facts(const RelaunchContext& c) {
  LaunchdHandover::Facts f;
  const auto path = c.login.package.standardPath();
  f.isCleanCopy = path && !path->starts_with("/Volumes/") && !AppLocation::isTranslocated(c.login.package) &&
                  AppLocation::duplicateCopies(c.login.package).empty();
  f.isAgentRunning = c.login.agents && AgentHealth::check(*c.login.agents).kind == AgentReport::Kind::running;
  f.isAgentProcess = isAgentProcess(c.environment);
  f.isLoginItemEnabled = LoginItem::isEnabled(c.login);
  f.needsRefresh = LoginItem::needsRefresh(c.login);
  return f;
}

LaunchdHandover::Plan HostRelaunch::handoverPlan(const RelaunchContext& c) { return LaunchdHandover::plan(facts(c)); }

std::optional<std::vector<std::string>> HostRelaunch::helperArguments(const RelaunchContext& c,
                                                                      LaunchdHandover::Plan plan) {
  const auto& package = c.login.package;
  if (plan == LaunchdHandover::Plan::stay || !package.bundle || !package.executable) return std::nullopt;
  // The waiting is the Mac's script word for word; the service manager's part differs.
  std::string script(LaunchdHandover::waitPiece);
  std::vector<std::string> args{"-c", "", std::string(LaunchdHandover::scriptName), std::to_string(c.pid),
                                LaunchdHandover::agentTarget(c.uid), *package.standardPath(),
                                package.executable->string()};
  auto kick = c.login.agents ? c.login.agents->kickstartCommand(OwnApps::hostAgentLabel) : std::nullopt;
  if (!kick) return std::nullopt;
  // The manager's kickstart follows as arguments of its own, run as "$@". Registering does
  // not start a job here, so a new registration is followed by a kickstart too.
  script += "x=\"$4\"; shift 4; ";
  if (plan == LaunchdHandover::Plan::reregister) script += "\"$x\" --login-item off; \"$x\" --login-item on && ";
  script += "\"$@\" || " + AppLocation::openPiece(package.sessionManaged, "x");
  args.insert(args.end(), kick->begin(), kick->end());
  args[1] = std::move(script);
  return args;
}

bool HostRelaunch::handOver(const RelaunchContext& c, std::string_view reason) {
  const auto plan = handoverPlan(c);
  auto args = helperArguments(c, plan);
  if (!args) return false;
  if (!startShell(c, std::move(*args))) {
    say(c, std::string(reason) + ": o ajudante do launchd não abriu · sigo fora do agente");
    return false;
  }
  say(c, std::string(reason) + ": pid " + std::to_string(c.pid) + " fora do agente · devolvo ao launchd (" +
             (plan == LaunchdHandover::Plan::reregister ? std::string("registro novo do item de login")
                                                        : "kickstart de " + LaunchdHandover::agentTarget(c.uid)) +
             ")");
  return true;
}

bool HostRelaunch::handOverAfterSparkle(const RelaunchContext& c, HostClock::WallTime now) {
  if (!c.login.defaults) return false;
  const auto mark = c.login.defaults->date(LaunchdHandover::sparkleRelaunchKey);
  if (!mark) return false;
  c.login.defaults->remove(LaunchdHandover::sparkleRelaunchKey);
  if (!LaunchdHandover::isFresh(mark, now)) return false;
  return handOver(c, "relançado pelo " + std::string(updaterName));
}

bool HostRelaunch::perform(const RelaunchContext& c, const std::function<void()>& quitSoon) {
  const auto target = LaunchdHandover::agentTarget(c.uid);
  std::optional<std::string> report;
  if (c.login.agents) {
    auto printed = c.login.agents->print(OwnApps::hostAgentLabel);
    if (printed.find("= {") != std::string::npos) report = std::move(printed);
  }
  if (report && HostRelaunchPlans::managedPid(*report) == c.pid) {
    say(c, "reinício pelo launchd (" + target + ", pid " + std::to_string(c.pid) + ")");
    return c.login.agents->kickstart(OwnApps::hostAgentLabel);
  }
  if (handOver(c, "reinício")) {
    if (quitSoon) quitSoon();
    return true;
  }
  const auto bundle = c.login.package.standardPath();
  if (!bundle) return false;
  say(c, "reinício pelo LaunchServices (" + *bundle + ", pid " + std::to_string(c.pid) + " não é o do launchd)");
  auto program = c.login.package.executable ? c.login.package.executable->string() : std::string();
  if (program.empty()) return false;
  // After its second, the shell also waits for this process to end (up to 15 s), so that the new
  // copy never meets this one's lock.
  if (!startShell(c, {"-c",
                      "sleep 1; " + AppLocation::endWaitPiece("1") +
                          AppLocation::openPiece(c.login.package.sessionManaged, "2"),
                      "vorn-restart", std::to_string(c.pid), program}))
    return false;
  if (quitSoon) quitSoon();
  return true;
}

}  // namespace corvane
