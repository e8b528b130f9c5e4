#include "CorvaneApp/LaunchJobs.h"

#include <unistd.h>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/Services/LidAwake.h"
#include "platform/linux/MainBundle.h"
#include "platform/linux/ProcessRunner.h"

namespace corvane {

std::optional<std::filesystem::path> BundleLocation::root() { return platform::mainBundleFolder(); }

std::shared_ptr<platform::LaunchAgents> LaunchJobs::make(const LaunchOptions::Environment& env,
                                                         std::optional<std::filesystem::path> bundle,
                                                         const std::filesystem::path& hostFolder) {
  auto value = [&](std::string_view name) {
    auto found = env.find(std::string(name));
    return found == env.end() ? std::string() : found->second;
  };
  platform::SystemdJobs jobs;
  for (std::string_view keep :
       {"HOME", "USER", "LOGNAME", "PATH", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS",
        "VORN_SYSTEMCTL", "VORN_SYSTEMCTL_STATE", "VORN_SYSTEMCTL_SYSTEM_UNITS"})
    if (auto v = value(keep); !v.empty()) jobs.environment[std::string(keep)] = v;
  if (!jobs.environment.contains("PATH")) jobs.environment["PATH"] = "/usr/bin:/bin";
  if (!jobs.environment.contains("HOME")) jobs.environment["HOME"] = Paths::home().string();
  jobs.unitFolder = value("XDG_CONFIG_HOME").empty()
                        ? std::filesystem::path(jobs.environment["HOME"]) / ".config" / "systemd" / "user"
                        : std::filesystem::path(value("XDG_CONFIG_HOME")) / "systemd" / "user";
  if (auto units = value("VORN_SYSTEMCTL_SYSTEM_UNITS"); !units.empty()) jobs.systemUnitFolder = units;
  jobs.bundle = std::move(bundle);
  jobs.systemJobs = {std::string(LidAwake::machService)};
  jobs.requestFolder = hostFolder;
  jobs.uid = ::getuid();
  auto runner = std::make_shared<platform::ProcessRunner>();
  if (auto chosen = value(systemctlVariable); !chosen.empty()) {
    jobs.systemctl = chosen;
  } else {
    const auto standIn = jobs.bundle ? *jobs.bundle / "Contents" / "Helpers" / "systemctl" : std::filesystem::path();
    jobs.systemctl = platform::chooseSystemctl(realSystemctl, standIn, jobs.environment, *runner);
  }
  jobs.sessionManaged = jobs.systemctl == std::filesystem::path(realSystemctl);
  return platform::systemdLaunchAgents(std::move(jobs), std::move(runner));
}

}  // namespace corvane
