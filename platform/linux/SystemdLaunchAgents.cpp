#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <map>
#include <sstream>
#include <system_error>
#include <vector>

#include "CorvaneCore/Files.h"
#include "platform/LaunchAgents.h"
#include "platform/linux/ProcessRunner.h"

namespace platform {

namespace {

std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

// One word of a unit line, quoted so that spaces, quotes, backslashes and the
// manager's own specifiers reach the program as written. Nothing for control
// characters, which a unit line cannot carry.
std::optional<std::string> quoted(std::string_view word, bool command) {
  std::string out = "\"";
  for (char c : word) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    if (c == '\\' || c == '"') out += '\\';
    if (c == '%') out += '%';
    if (c == '$' && command) out += '$';
    out += c;
  }
  return out + "\"";
}


std::optional<std::string> text(const boost::json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (!v || !v->is_string()) return std::nullopt;
  return std::string(v->as_string());
}

std::string unitName(std::string_view label) { return std::string(label) + ".service"; }

std::map<std::string, std::string> properties(std::string_view show) {
  std::map<std::string, std::string> out;
  std::istringstream lines{std::string(show)};
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find('=');
    if (at == std::string::npos) continue;
    out.emplace(line.substr(0, at), trimmed(line.substr(at + 1)));
  }
  return out;
}

class SystemdLaunchAgents final : public LaunchAgents {
 public:
  SystemdLaunchAgents(SystemdJobs jobs, std::shared_ptr<ProcessRunner> runner)
      : jobs_(std::move(jobs)), runner_(std::move(runner)) {}

  ServiceStatus status(std::string_view label) override {
    if (isSystemJob(label)) {
      if (installed(label)) return ServiceStatus::enabled;
      if (!hasJobFile(label)) return ServiceStatus::notFound;
      return exists(requestOf(label)) ? ServiceStatus::requiresApproval : ServiceStatus::notRegistered;
    }
    if (!hasJobFile(label)) return ServiceStatus::notFound;
    auto run = systemctl({"--user", "is-enabled", unitName(label)});
    return trimmed(run.output) == "enabled" ? ServiceStatus::enabled : ServiceStatus::notRegistered;
  }

  std::optional<std::string> registerJob(std::string_view label) override {
    if (!hasJobFile(label)) return "no job file for " + std::string(label) + " in the application package";
    if (isSystemJob(label)) {
      if (installed(label)) return std::nullopt;
      // Only the owner can install a job that runs as root; the wish is kept until then.
      corvane::Files::writeAtomically(requestOf(label), std::string(label) + "\n");
      return "Operation not permitted: " + unitName(label) + " must be installed as a system service by the owner";
    }
    auto job = corvane::Files::read(jobFileOf(*jobs_.bundle, label), 1 << 20);
    auto unit = job ? unitFor(*job, *jobs_.bundle) : std::nullopt;
    if (!unit) return "the job file of " + std::string(label) + " cannot be read";
    if (auto failed = corvane::Files::writeAtomically(jobs_.unitFolder / unitName(label), *unit,
                                                      corvane::Files::Access::shared))
      return "the unit could not be written: " + *failed;
    systemctl({"--user", "daemon-reload"});
    return failure(systemctl({"--user", "enable", unitName(label)}));
  }

  std::optional<std::string> unregisterJob(std::string_view label) override {
    if (isSystemJob(label)) {
      std::error_code ignored;
      std::filesystem::remove(requestOf(label), ignored);
      if (installed(label)) return "Operation not permitted: only the owner can remove the system service " + unitName(label);
      return std::nullopt;
    }
    // Like the service manager's unregistering, the job stops too.
    if (auto failed = failure(systemctl({"--user", "disable", "--now", unitName(label)}))) return failed;
    std::error_code ignored;
    std::filesystem::remove(jobs_.unitFolder / unitName(label), ignored);
    systemctl({"--user", "daemon-reload"});
    return std::nullopt;
  }

  std::string print(std::string_view label) override {
    const std::string target = "gui/" + std::to_string(jobs_.uid) + "/" + std::string(label);
    if (status(label) != ServiceStatus::enabled)
      return "Bad request.\nCould not find service \"" + std::string(label) + "\" in domain for user gui: " +
             std::to_string(jobs_.uid) + "\n";
    std::vector<std::string> args;
    if (!isSystemJob(label)) args.push_back("--user");
    args.insert(args.end(), {"show", unitName(label), "-p",
                             "LoadState,UnitFileState,ActiveState,SubState,MainPID,ExecMainCode,ExecMainStatus,Result"});
    return launchdPrint(target, systemctl(args).output);
  }

  std::optional<std::vector<std::string>> kickstartCommand(std::string_view label) const override {
    std::vector<std::string> words{jobs_.systemctl.string()};
    if (!isSystemJob(label)) words.push_back("--user");
    words.push_back("restart");
    words.push_back(unitName(label));
    return words;
  }
  std::map<std::string, std::string> commandEnvironment() const override { return jobs_.environment; }
  bool sessionManaged() const override { return jobs_.sessionManaged; }

  bool kickstart(std::string_view label) override {
    std::vector<std::string> args;
    if (!isSystemJob(label)) args.push_back("--user");
    args.push_back("restart");
    args.push_back(unitName(label));
    return systemctl(args).succeeded();
  }

 private:
  bool isSystemJob(std::string_view label) const { return jobs_.systemJobs.contains(std::string(label)); }
  static bool exists(const std::filesystem::path& p) {
    std::error_code ignored;
    return std::filesystem::exists(p, ignored);
  }
  bool hasJobFile(std::string_view label) const {
    return jobs_.bundle && exists(jobFileOf(*jobs_.bundle, label, isSystemJob(label)));
  }
  bool installed(std::string_view label) const { return exists(jobs_.systemUnitFolder / unitName(label)); }
  std::filesystem::path requestOf(std::string_view label) const {
    return jobs_.requestFolder / (std::string(label) + ".requested");
  }

  ProcessResult systemctl(std::vector<std::string> arguments) const {
    ProcessRequest request;
    request.executable = jobs_.systemctl;
    request.arguments = std::move(arguments);
    request.environment = jobs_.environment;
    request.readErrors = true;
    request.limit = std::chrono::seconds(30);
    return runner_->run(request);
  }

  static std::optional<std::string> failure(const ProcessResult& run) {
    if (run.succeeded()) return std::nullopt;
    auto said = trimmed(run.errors.empty() ? run.output : run.errors);
    if (run.end == ProcessResult::End::notStarted) return "systemctl did not start (error " + std::to_string(run.status) + ")";
    return said.empty() ? "systemctl ended with status " + std::to_string(run.status) : said;
  }

  SystemdJobs jobs_;
  std::shared_ptr<ProcessRunner> runner_;
};

}  // namespace

std::shared_ptr<LaunchAgents> systemdLaunchAgents(SystemdJobs jobs, std::shared_ptr<ProcessRunner> runner) {
  return std::make_shared<SystemdLaunchAgents>(std::move(jobs), std::move(runner));
}

std::string_view name(ServiceStatus status) {
  switch (status) {
    case ServiceStatus::enabled: return "enabled";
    case ServiceStatus::requiresApproval: return "requiresApproval";
    case ServiceStatus::notFound: return "notFound";
    case ServiceStatus::notRegistered: break;
  }
  return "notRegistered";
}

std::filesystem::path jobFileOf(const std::filesystem::path& bundle, std::string_view label, bool daemon) {
  return bundle / "Contents" / "Library" / (daemon ? "LaunchDaemons" : "LaunchAgents") / (std::string(label) + ".plist");
}

std::optional<std::string> unitFor(std::string_view jobFile, const std::filesystem::path& bundle) {
  boost::system::error_code ec;
  auto parsed = boost::json::parse(jobFile, ec);
  if (ec || !parsed.is_object()) return std::nullopt;
  const auto& job = parsed.as_object();
  auto label = text(job, "Label");
  if (!label || label->empty()) return std::nullopt;
  std::filesystem::path program;
  if (auto inBundle = text(job, "BundleProgram")) program = bundle / *inBundle;
  else if (auto absolute = text(job, "Program")) program = *absolute;
  else return std::nullopt;

  std::vector<std::string> words{program.string()};
  if (const auto* args = job.if_contains("ProgramArguments"); args && args->is_array()) {
    // The first argument is the program's own name, as launchd reads it.
    bool first = true;
    for (const auto& a : args->as_array()) {
      if (!a.is_string()) return std::nullopt;
      if (!first) words.emplace_back(a.as_string());
      first = false;
    }
  }
  std::string exec = "ExecStart=";
  for (size_t i = 0; i < words.size(); ++i) {
    auto q = quoted(words[i], true);
    if (!q) return std::nullopt;
    exec += (i ? " " : "") + *q;
  }

  std::map<std::string, std::string> environment{{"XPC_SERVICE_NAME", *label}};
  if (const auto* vars = job.if_contains("EnvironmentVariables"); vars && vars->is_object())
    for (const auto& [k, v] : vars->as_object()) {
      if (!v.is_string() || k.empty() || k.find('=') != std::string::npos) return std::nullopt;
      environment[std::string(k)] = std::string(v.as_string());
    }
  std::string env;
  for (const auto& [k, v] : environment) {
    auto q = quoted(k + "=" + v, false);
    if (!q) return std::nullopt;
    env += "Environment=" + *q + "\n";
  }
  const auto* keepAlive = job.if_contains("KeepAlive");
  const bool restart = keepAlive && keepAlive->is_bool() && keepAlive->as_bool();

  auto description = quoted(*label, false);
  if (!description) return std::nullopt;
  // Type=exec: a program that cannot be started fails the start itself, as launchd's spawn does.
  return "[Unit]\nDescription=" + description->substr(1, description->size() - 2) + "\n\n[Service]\nType=exec\n" +
         exec + "\n" + env + (restart ? "Restart=on-failure\n" : "") + "\n[Install]\nWantedBy=default.target\n";
}

std::string launchdPrint(std::string_view target, std::string_view show) {
  auto p = properties(show);
  auto value = [&](const std::string& key) {
    auto found = p.find(key);
    return found == p.end() ? std::string() : found->second;
  };
  if (value("LoadState") == "not-found" || value("LoadState").empty())
    return "Could not find service \"" + std::string(target) + "\"\n";
  std::string out = std::string(target) + " = {\n";
  const auto active = value("ActiveState");
  const auto pid = value("MainPID");
  const bool running = (active == "active" || active == "activating" || active == "reloading") && !pid.empty() &&
                       pid != "0";
  out += "\tstate = " + std::string(running ? "running" : "not running") + "\n";
  if (running) out += "\tpid = " + pid + "\n";
  const auto code = value("ExecMainCode");
  const auto status = value("ExecMainStatus");
  const auto result = value("Result");
  int statusNumber = 0;
  try {
    statusNumber = status.empty() ? 0 : std::stoi(status);
  } catch (...) {
    statusNumber = 0;
  }
  // Exit statuses 200 and above are the manager's own: the program never ran.
  const bool spawnFailed = !running && (result == "resources" || (code == "1" && statusNumber >= 200 && statusNumber < 256));
  if (spawnFailed) {
    out += "\tjob state = spawn failed\n";
    out += "\tlast exit code = 78: the program could not be started (status " + status + ")\n";
  } else if (code == "1") {
    out += "\tlast exit code = " + status + "\n";
  } else {
    out += "\tlast exit code = (never exited)\n";
    if (code == "2" || code == "3") out += "\tlast terminating signal = " + status + "\n";
  }
  return out + "}\n";
}

std::filesystem::path chooseSystemctl(const std::filesystem::path& real, const std::filesystem::path& standIn,
                                      const std::map<std::string, std::string>& environment,
                                      const ProcessRunner& runner) {
  ProcessRequest request;
  request.executable = real;
  request.arguments = {"--user", "is-system-running"};
  request.environment = environment;
  request.limit = std::chrono::seconds(5);
  const auto answer = trimmed(runner.run(request).output);
  for (std::string_view up : {"running", "degraded", "starting", "initializing", "maintenance"})
    if (answer == up) return real;
  return standIn;
}

}  // namespace platform
