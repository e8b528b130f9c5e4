#include "VornRescue/HostControl.h"

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <system_error>

#include "CorvaneCore/Services/OwnApps.h"
#include "VornRescue/HostProcesses.h"
#include "VornRescue/RescueLog.h"
#include "platform/LaunchAgents.h"
#include "platform/linux/ProcessRunner.h"

namespace vorn {

using namespace corvane;
namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

bool isFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

std::optional<fs::path> HostTools::bundleOf(const fs::path& ownExecutable) {
  auto helpers = ownExecutable.parent_path();
  auto contents = helpers.parent_path();
  if (helpers.filename() != "Helpers" || contents.filename() != "Contents") return std::nullopt;
  auto bundle = contents.parent_path();
  if (bundle.empty()) return std::nullopt;
  return bundle;
}

HostTools HostTools::standard(const fs::path& ownExecutable, const fs::path& home) {
  HostTools t;
  t.uid = ::getuid();
  t.bundle = bundleOf(ownExecutable);
  t.hostExecutable = t.bundle ? *t.bundle / "Contents" / "MacOS" / std::string(hostProgram)
                              : ownExecutable.parent_path() / std::string(hostProgram);
  t.unitFolder = home / ".config" / "systemd" / "user";
  t.environment = {{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}};
  // The agent reads no environment of its own; the user manager's folder is found by the uid.
  const fs::path runtime = "/run/user/" + std::to_string(t.uid);
  std::error_code ec;
  if (fs::is_directory(runtime, ec)) t.environment["XDG_RUNTIME_DIR"] = runtime.string();
  const fs::path real = "/usr/bin/systemctl";
  const auto standIn = t.bundle ? *t.bundle / "Contents" / "Helpers" / "systemctl" : fs::path();
  platform::ProcessRunner runner;
  t.systemctl = isFile(real) ? platform::chooseSystemctl(real, standIn, t.environment, runner) : standIn;
  return t;
}

HostControl::HostControl(asio::any_io_executor main, HostTools tools)
    : main_(std::move(main)), tools_(std::move(tools)), runner_(std::make_shared<platform::ProcessRunner>()) {
  // The facility runs `systemctl` through a runner of its own, whose every run of it is
  // held to the same limit as the other tools.
  auto bounded = std::make_shared<platform::ProcessRunner>();
  bounded->answer(tools_.systemctl, [plain = runner_, limit = tools_.limit](const platform::ProcessRequest& r) {
    auto request = r;
    if (!request.limit || *request.limit > limit) request.limit = limit;
    request.killAtLimit = true;
    return plain->run(request);
  });
  platform::SystemdJobs jobs;
  jobs.systemctl = tools_.systemctl;
  jobs.unitFolder = tools_.unitFolder;
  jobs.bundle = tools_.bundle;
  jobs.environment = tools_.environment;
  jobs.uid = tools_.uid;
  agents_ = platform::systemdLaunchAgents(std::move(jobs), std::move(bounded));
}

HostControl::~HostControl() = default;

std::string HostControl::agentTarget() const { return Rescue::agentTarget(tools_.uid); }

asio::awaitable<HostState> HostControl::state() {
  co_return co_await asio::co_spawn(main_, stateHere(), asio::use_awaitable);
}

asio::awaitable<std::optional<RescueStart>> HostControl::restart(const RescueLog& log) {
  co_return co_await asio::co_spawn(main_, restartHere(log), asio::use_awaitable);
}

asio::awaitable<void> HostControl::idle() {
  auto turn = co_await turn_.take();
}

asio::awaitable<HostState> HostControl::stateHere() {
  auto turn = co_await turn_.take();
  auto copies = HostProcesses::list(tools_.hostExecutable, tools_.uid);
  if (copies.empty()) co_return HostState{};
  co_return HostState{true, copies.front().pid, copies.front().since};
}

asio::awaitable<std::optional<std::string>> HostControl::run(fs::path executable, std::vector<std::string> arguments) {
  platform::ProcessRequest request;
  request.executable = std::move(executable);
  request.arguments = std::move(arguments);
  request.environment = tools_.environment;
  request.limit = tools_.limit;
  request.killAtLimit = true;
  request.readErrors = false;
  auto runner = runner_;
  std::function<std::optional<std::string>()> job = [runner, request]() -> std::optional<std::string> {
    auto result = runner->run(request);
    if (!result.succeeded()) return std::nullopt;
    return std::move(result.output);
  };
  co_return co_await offThread(std::move(job));
}

asio::awaitable<std::optional<std::string>> HostControl::agentReport() {
  auto agents = agents_;
  std::function<std::optional<std::string>()> job = [agents, target = agentTarget()]() -> std::optional<std::string> {
    auto text = agents->print(OwnApps::hostAgentLabel);
    // The facility prints a block of the target only for a loaded job.
    if (text.rfind(target + " = {", 0) != 0) return std::nullopt;
    return text;
  };
  co_return co_await offThread(std::move(job));
}

asio::awaitable<bool> HostControl::kickstartAgent() {
  auto agents = agents_;
  std::function<bool()> job = [agents] { return agents->kickstart(OwnApps::hostAgentLabel); };
  co_return co_await offThread(std::move(job));
}

asio::awaitable<std::optional<RescueStart>> HostControl::restartHere(const RescueLog& log) {
  auto turn = co_await turn_.take();
  auto report = co_await agentReport();
  std::vector<int32_t> pids;
  for (const auto& copy : HostProcesses::list(tools_.hostExecutable, tools_.uid)) pids.push_back(copy.pid);
  std::optional<std::string_view> reportText;
  if (report) reportText = *report;
  const auto plan = Rescue::restartPlan(reportText, pids);
  for (auto pid : plan.quit) {
    const bool ended = HostProcesses::forceTerminate(pid, tools_.hostExecutable, tools_.uid);
    log("socorro: host pid " + std::to_string(pid) + " fora do agente · " + (ended ? "encerrado" : "não encerrou"));
  }
  bool kickstartFailed = false;
  if (plan.start == RescueStart::kickstart) {
    if (co_await kickstartAgent()) {
      log("socorro: reinício pelo launchd (" + agentTarget() + ")");
      co_return RescueStart::kickstart;
    }
    kickstartFailed = true;
  }
  std::vector<std::string> arguments{"--user", "--collect", tools_.hostExecutable.string()};
  auto program = tools_.systemdRun;
  auto opened = co_await run(std::move(program), std::move(arguments));
  log(std::string("socorro: ") + (kickstartFailed ? "o kickstart falhou · " : "") +
      "host aberto pelo LaunchServices · " + (opened ? "ok" : "falhou"));
  if (!opened) co_return std::nullopt;
  co_return RescueStart::open;
}

}  // namespace vorn
