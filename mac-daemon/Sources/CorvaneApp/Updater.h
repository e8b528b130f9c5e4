#pragma once
// The host's updater over its update framework: checks asked for from the
// menu or a second copy, a relaunch held while the Mac is in use and applied
// as soon as nothing holds it, updates a device asked for (answered without
// dialogs, with progress, given up after 5 minutes without any), and the
// relaunch mark the new copy uses to go back to its login agent.
#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CorvaneApp/DeviceUpdateDriver.h"
#include "CorvaneApp/UpdateFramework.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Services/UpdateGate.h"

namespace platform {
class UserDefaults;
}

namespace corvane {

class Updater final : public UpdaterDelegate, public std::enable_shared_from_this<Updater> {
 public:
  static constexpr std::string_view checkRequest = "com.qorm.vorn.checkUpdates";
  static constexpr std::chrono::seconds watchdogInterval{300};
  static constexpr std::chrono::seconds requestedRecheck{1};
  static constexpr std::chrono::seconds recheckInterval{60};

  struct Setup {
    boost::asio::any_io_executor main;
    std::shared_ptr<platform::UserDefaults> defaults;
    // The framework's setup, less what the updater fills in.
    SoftwareUpdater::Setup framework;
  };

  static std::shared_ptr<Updater> make(Setup setup);
  ~Updater() override;

  void start();
  // The menu's check, a second copy's request and "--check-updates": an interactive check unless a device's runs.
  void checkForUpdates();
  void updateForDevice();
  void setViewers(int64_t viewers);
  int64_t viewers() const { return viewers_; }
  bool automaticUpdates() const;
  void setAutomaticUpdates(bool on);
  bool started() const { return started_; }
  bool relaunchHeld() const { return bool(pendingRelaunch_); }
  void relaunchPending(const std::string& note);

  RecordingUpdateInterface& standardDriver() { return standard_; }
  DeviceUpdateDriver& deviceDriver() { return device_; }

  std::function<void(bool)> onDeferralChange;
  std::function<void(const std::string&)> onDeferralLog;
  std::function<void(const HostUpdateState&)> onDeviceUpdateState;
  // Every finished check or update cycle, with the framework's error (none: it found and took an update).
  std::function<void(const std::optional<UpdateError>&)> onCycleFinished;
  std::function<std::optional<UpdateUsage>()> usage = [] { return std::nullopt; };

  // The framework's questions.
  bool willInstallUpdateOnQuit(const UpdateItem& item, std::function<void()> installNow) override;
  bool shouldPostponeRelaunch(const UpdateItem& item, std::function<void()> relaunch) override;
  void willRelaunchApplication() override;
  void didFinishUpdateCycle(const std::optional<UpdateError>& error) override;

  std::optional<UpdateGate::Deferral> currentDeferral() const;

 private:
  explicit Updater(Setup setup);
  void say(const std::string& line) const;
  void hold(std::function<void()> reply, const UpdateGate::Deferral& deferral);
  void restartRecheck();
  void recheckPending();
  void readyForDevice(std::function<void()> reply);
  void deviceStateChanged(const HostUpdateState& state);
  void armWatchdog();
  void watchdogFired();

  Setup setup_;
  RecordingUpdateInterface standard_;
  DeviceUpdateDriver device_{standard_};
  std::shared_ptr<SoftwareUpdater> updater_;
  std::function<void()> pendingRelaunch_;
  std::optional<HostClock::time_point> requestedReadySince_;
  int64_t viewers_ = 0;
  bool showingInteractiveUpdate_ = false;
  Scheduled recheck_;
  Scheduled watchdog_;
  bool started_ = false;
};

}  // namespace corvane
