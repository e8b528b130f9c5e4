#pragma once
// The host's side of keeping the Mac awake with its lid closed: it registers
// the privileged awake helper (a system service the owner installs once),
// holds the helper's lease and renews it every 30 s while the engine wants it,
// releases it when no longer wanted and unregisters the helper when the owner
// turns the option off. Every change of the helper's state goes through one
// status callback.
//
// Confined to the application's queue (`main`); replies from the helper and
// the renewal timer come back there and hold the controller weakly.
#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneApp/AwakeHelperLink.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Services/LidAwake.h"

namespace platform {
class LaunchAgents;
}

namespace corvane {

class LidAwakeController : public std::enable_shared_from_this<LidAwakeController> {
 public:
  static constexpr std::chrono::seconds renewEvery{30};
  static constexpr std::string_view unavailable = "helper_unavailable";
  // The helper's job label: its service name.
  static constexpr std::string_view label = LidAwake::machService;

  using Status = std::function<void(LidHelperStatus, bool active, std::optional<std::string> reason)>;

  struct Setup {
    boost::asio::any_io_executor main;
    std::shared_ptr<platform::LaunchAgents> agents;
    // Opens a new connection to the helper.
    std::function<std::shared_ptr<AwakeHelperLink>()> connect;
    // Opens the settings pane where the owner approves the helper.
    std::function<void()> openApproval = {};
  };

  static std::shared_ptr<LidAwakeController> make(Setup setup);

  // Whether this machine has a lid: a battery of the system among the power
  // supplies in `powerSupplies` ("/sys/class/power_supply").
  static bool hasLid(const std::filesystem::path& powerSupplies = "/sys/class/power_supply");

  // The helper's registration, mapped.
  LidHelperStatus status() const;
  void optionChanged(bool on);
  // The engine wants the hold now, or no longer.
  void setWanted(bool on) { wanted_ = on; }
  bool wanted() const { return wanted_; }
  void hold();
  void release(std::function<void()> then = {});

  Status onStatus;
  std::function<void(const std::string&)> log;

 private:
  explicit LidAwakeController(Setup setup) : setup_(std::move(setup)) {}
  void report(bool active = false, std::optional<std::string> reason = std::nullopt);
  void renew();
  void failed(const std::string& error);
  void retire();
  void unregister();
  void stopRenewal();
  std::shared_ptr<AwakeHelperLink> helper();
  void say(const std::string& line) const {
    if (log) log(line);
  }
  // Runs `fn` on the application's queue while the controller exists.
  template <class F>
  void onMain(F fn);

  Setup setup_;
  std::shared_ptr<AwakeHelperLink> connection_;
  Scheduled renewal_;
  bool renewing_ = false;
  bool wanted_ = false;
};

}  // namespace corvane
