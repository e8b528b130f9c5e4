#pragma once
// The host application's root: once the process has decided to be the host,
// the delegate loads the configuration, builds the engine runner with the
// application's handlers of engine events, starts it, and on quit hands the
// Mac's windows back through the engine's teardown.
//
// Confined to the application's queue (`main`). Engine events arrive on the
// engine's threads and reach the delegate through a job posted there; each
// such job holds the delegate weakly and does nothing once it is gone.
#include <boost/asio/any_io_executor.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CorvaneApp/AppConfig.h"
#include "CorvaneApp/LaunchOptions.h"
#include "CorvaneCore/Pairing/Unlock.h"
#include "platform/Platform.h"
#include "platform/UserDefaults.h"

namespace platform {
class LaunchAgents;
}

namespace boost::asio {
class io_context;
}

namespace corvane {

class AwakeHelperLink;
class EngineRunner;
class HangWatchdog;
class LidAwakeController;
class ServiceAdvertiser;
class PrecisionLabWindow;
class SleepAssertions;

class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
 public:
  static constexpr std::string_view terminalKey = "vorn.terminal.enabled";
  static constexpr int configFailure = 1;

  struct Setup {
    boost::asio::io_context& ctx;
    boost::asio::any_io_executor main;
    LaunchOptions::Environment env;
    platform::Platform platform;
    std::shared_ptr<platform::UserDefaults> defaults;
    // The host's folder (Application Support "Vorn").
    std::filesystem::path folder;
    // The host log.
    std::function<void(const std::string&)> log;
    // Asks the application to end with this status.
    std::function<void(int status)> terminate;
    // Makes the local-network announcer once the launch needs it; none: announcements are only recorded.
    std::function<std::shared_ptr<ServiceAdvertiser>()> makeAdvertiser;
    // Replaces the system's power assertions (tests).
    std::shared_ptr<SleepAssertions> sleepAssertions;
    // The addresses the host advertises; the configuration's own lookup when empty.
    std::function<std::vector<std::string>(const AppConfig&)> advertisedHosts;
    // Runs the engine's blocking checks (the account password) on threads the
    // host waits for before it ends; unset: the engine's own threads.
    std::function<void(std::function<void()>)> runBlocking;
    // The assistant app's setup report: whether its owner is signed in to the
    // account. None: no app reported, so devices stay accountless.
    std::optional<bool> assistantAccount;
    // Starts the precision lab's children; none: the lab cannot open.
    std::shared_ptr<PrecisionLabWindow> precisionLab;
    // Waits until the host log has written every line logged so far; the hang
    // watchdog's relaunch runs it before it ends the process.
    std::function<void()> flushLog;
    // What the hang watchdog does on a hang it may act on; unset: flush the
    // log, then abort, so that the login agent starts a new host.
    std::function<void()> onHang;
    // The launch agents and the awake helper's registration; none: nothing is registered.
    std::shared_ptr<platform::LaunchAgents> agents;
    // Opens a connection to the awake helper; unset: the helper is never reached.
    std::function<std::shared_ptr<AwakeHelperLink>()> awakeHelper;
    // Where the machine's firmware files are read (its model, family and UUID).
    std::filesystem::path firmwareRoot = "/";
    // Where the machine lists its power supplies (whether it has a lid).
    std::filesystem::path powerSupplies = "/sys/class/power_supply";
    // Where the tunnel binds (tests: loopback and any port).
    std::string tunnelHost = "0.0.0.0";
    uint16_t tunnelPort = 7843;
  };

  static std::shared_ptr<AppDelegate> make(Setup setup);

  // The launch sequence; runs once. A configuration that cannot be loaded is
  // logged and ends the application with status 1 before any engine exists.
  void didFinishLaunching();
  // Quitting: the engine stops and its teardown returns the windows a run
  // resized or parked; `done` runs once that is over (at once without an engine).
  void willTerminate(std::function<void()> done);
  // The watchdog over the main queue and the engine's job chain, started at
  // launch once the runner exists; nothing before that.
  std::shared_ptr<HangWatchdog> hangWatchdog() const { return hangWatchdog_; }
  // The synchronous give-back at the very end of quitting.
  void restoreAdaptedWindowsNow();

  std::shared_ptr<EngineRunner> runner() const { return runner_; }
  std::shared_ptr<LidAwakeController> lidAwake() const { return lidAwake_; }
  const std::optional<AppConfig>& config() const { return config_; }

  // A device proved the owner's Mac password: it may unlock the Mac from now on
  // when it is a paired device.
  void grantUnlock(const UnlockGrant& grant);
  // A device authenticated with its id.
  void deviceSeen(const std::string& deviceId, const std::optional<std::string>& name);

  static std::string launchLine(bool screenRecording, bool accessibility, bool fullDiskAccess);

 private:
  explicit AppDelegate(Setup setup) : setup_(std::move(setup)) {}
  void log(const std::string& line) const;
  void importCloudToken() const;
  void startHangWatchdog();
  void wireLidAwake(EngineRunner& runner);
  // Posts `fn` to the application's queue, holding the delegate weakly.
  template <class F>
  auto onMain(F fn);

  Setup setup_;
  std::optional<AppConfig> config_;
  std::shared_ptr<EngineRunner> runner_;
  std::shared_ptr<HangWatchdog> hangWatchdog_;
  std::shared_ptr<LidAwakeController> lidAwake_;
  bool launched_ = false;
  bool terminating_ = false;
};

}  // namespace corvane
