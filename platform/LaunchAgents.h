#pragma once
// Launch agents and daemons by their launchd label, in the terms the Mac's
// service manager uses: a job is registered from the job file its application
// package carries ("Contents/Library/LaunchAgents/<label>.plist"), reports one
// of four statuses, prints its state the way `launchctl print` does, and can
// be restarted at once.
//
// On Linux a job is the systemd user unit "<label>.service", written from the
// package's job file and enabled with `systemctl --user`; where no user
// service manager answers, a stand-in `systemctl` (platform/tools) keeps the
// units in a state file and starts the jobs itself. Jobs the system must run
// as root (the awake helper) are system units the host cannot enable: they
// report `requiresApproval` once asked for, until the owner installs them.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ProcessRunner;

// The service manager's statuses, with the numbers its log lines show.
enum class ServiceStatus : int { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };
// "notRegistered", "enabled", "requiresApproval", "notFound".
std::string_view name(ServiceStatus status);

class LaunchAgents {
 public:
  virtual ~LaunchAgents() = default;
  virtual ServiceStatus status(std::string_view label) = 0;
  // Nothing on success; else the error's description.
  virtual std::optional<std::string> registerJob(std::string_view label) = 0;
  virtual std::optional<std::string> unregisterJob(std::string_view label) = 0;
  // What `launchctl print` would write for the job (output and errors together).
  virtual std::string print(std::string_view label) = 0;
  // Starts the job again at once (stopping a running one); true when the manager did it.
  virtual bool kickstart(std::string_view label) = 0;

  // For a script that outlives this process: the program and arguments that
  // kickstart the job, and the environment they need. Nothing when this
  // facility has no such command.
  virtual std::optional<std::vector<std::string>> kickstartCommand(std::string_view /*label*/) const {
    return std::nullopt;
  }
  virtual std::map<std::string, std::string> commandEnvironment() const { return {}; }
  // True when a session service manager runs the jobs (programs are then opened
  // through it); false for the stand-in, which starts them itself.
  virtual bool sessionManaged() const { return false; }
};

struct SystemdJobs {
  // The `systemctl` to run (see `chooseSystemctl`).
  std::filesystem::path systemctl;
  // Where user units live ("~/.config/systemd/user").
  std::filesystem::path unitFolder;
  // The application package whose job files are registered; none: every job is not found.
  std::optional<std::filesystem::path> bundle;
  // Where the owner installs system units ("/etc/systemd/system").
  std::filesystem::path systemUnitFolder = "/etc/systemd/system";
  // Labels of jobs that run as root: never written or enabled by the host.
  std::set<std::string> systemJobs;
  // Where the host remembers that it asked for a system job.
  std::filesystem::path requestFolder;
  // The environment `systemctl` runs with.
  std::map<std::string, std::string> environment;
  uid_t uid = 0;
  // A user service manager answers through `systemctl` (not the stand-in).
  bool sessionManaged = false;
};

std::shared_ptr<LaunchAgents> systemdLaunchAgents(SystemdJobs jobs, std::shared_ptr<ProcessRunner> runner);

// The unit text for a job file (JSON with launchd's keys "Label", "BundleProgram"
// or "Program", "ProgramArguments", "EnvironmentVariables", "KeepAlive") of the
// package at `bundle`; nothing when the job file cannot be used. The unit sets
// XPC_SERVICE_NAME to the label, as launchd does for its jobs.
std::optional<std::string> unitFor(std::string_view jobFile, const std::filesystem::path& bundle);

// `systemctl show` properties turned into launchd's print layout for `target`
// ("gui/<uid>/<label>"): a block with "state", "pid" while it runs, "last exit
// code", and "job state = spawn failed" when the job could not be started.
std::string launchdPrint(std::string_view target, std::string_view show);

// The real systemctl when a user service manager answers through it, else the stand-in.
std::filesystem::path chooseSystemctl(const std::filesystem::path& real, const std::filesystem::path& standIn,
                                      const std::map<std::string, std::string>& environment,
                                      const ProcessRunner& runner);

// The package's job file of `label`: "Contents/Library/LaunchAgents/<label>.plist", or under
// "LaunchDaemons" for a job that runs as root.
std::filesystem::path jobFileOf(const std::filesystem::path& bundle, std::string_view label, bool daemon = false);

}  // namespace platform
