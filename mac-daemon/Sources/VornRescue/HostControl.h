#pragma once
// How the rescue agent sees and restarts the host. Whether the host runs comes
// from the running copies of its executable. A restart first ends the copies
// its launch agent does not run, then has the service manager restart that
// agent (the systemd user unit of the host's agent label, printed and
// restarted through the platform's launch-agent facility) and, when that
// cannot be done, starts the host as a transient unit of the user's service
// manager (`systemd-run --user --collect`), so that it never runs as the
// agent's child and lives on whatever happens to the agent.
//
// Every call runs on the main strand, one at a time; tools run on threads of
// their own while the strand goes on, each for at most `HostTools::limit`,
// after which it is killed, so that a hung tool cannot hold up later restarts.
#include <sys/types.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Pairing/Rescue.h"
#include "VornRescue/Awaiting.h"

namespace platform {
class LaunchAgents;
class ProcessRunner;
}  // namespace platform

namespace vorn {

class RescueLog;

// The tools host control runs and the host it looks for.
struct HostTools {
  static constexpr corvane::HostClock::duration defaultLimit = std::chrono::seconds(10);
  static constexpr std::string_view hostProgram = "CorvaneApp";

  // The service manager's command line tool the launch-agent facility runs.
  std::filesystem::path systemctl = "/usr/bin/systemctl";
  std::filesystem::path systemdRun = "/usr/bin/systemd-run";
  // The host's program; its running copies are the host.
  std::filesystem::path hostExecutable;
  // The application package whose job files name the launch agents.
  std::optional<std::filesystem::path> bundle;
  // Where the user's units live.
  std::filesystem::path unitFolder;
  // Exactly the environment the tools get.
  std::map<std::string, std::string> environment;
  uid_t uid = 0;
  corvane::HostClock::duration limit = defaultLimit;

  // The tools of this machine for the agent running at `ownExecutable`: the host's program in
  // the same package ("Contents/MacOS/CorvaneApp" beside "Contents/Helpers/VornRescue"), or
  // beside the agent outside a package; the user's service manager, or the package's stand-in
  // `systemctl` where none answers.
  static HostTools standard(const std::filesystem::path& ownExecutable, const std::filesystem::path& home);
  // The package of an agent at `ownExecutable` ("…/X.app/Contents/Helpers/VornRescue").
  static std::optional<std::filesystem::path> bundleOf(const std::filesystem::path& ownExecutable);
};

class HostControl {
 public:
  HostControl(boost::asio::any_io_executor main, HostTools tools);
  ~HostControl();
  HostControl(const HostControl&) = delete;
  HostControl& operator=(const HostControl&) = delete;

  // Whether the host runs: the first running copy's pid and start time.
  boost::asio::awaitable<corvane::HostState> state();
  // Restarts the host; how it was started, or nothing when every way failed.
  boost::asio::awaitable<std::optional<corvane::RescueStart>> restart(const RescueLog& log);

  // The launch agent's target of this user ("gui/<uid>/com.qorm.vorn.host.agent").
  std::string agentTarget() const;
  const HostTools& tools() const { return tools_; }
  // Returns once no host-control call runs (on the main strand): the main
  // loop waits here while a restart runs its tools.
  boost::asio::awaitable<void> idle();

 private:
  boost::asio::awaitable<corvane::HostState> stateHere();
  boost::asio::awaitable<std::optional<corvane::RescueStart>> restartHere(const RescueLog& log);
  // The tool's standard output when it ran to exit status 0 within the limit.
  boost::asio::awaitable<std::optional<std::string>> run(std::filesystem::path executable,
                                                          std::vector<std::string> arguments);
  boost::asio::awaitable<std::optional<std::string>> agentReport();
  boost::asio::awaitable<bool> kickstartAgent();

  boost::asio::any_io_executor main_;
  HostTools tools_;
  std::shared_ptr<platform::ProcessRunner> runner_;
  std::shared_ptr<platform::LaunchAgents> agents_;
  OneAtATime turn_;
};

}  // namespace vorn
