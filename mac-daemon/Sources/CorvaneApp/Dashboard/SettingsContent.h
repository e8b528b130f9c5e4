#pragma once
// What the dashboard's Settings page shows: its four cards as rows (symbol,
// colour, title, detail and what stands at the right, with the action it
// runs), the token change's dialog texts, and the change itself.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneApp/Dashboard/KitColor.h"
#include "CorvaneApp/Dashboard/UpdateCheck.h"
#include "CorvaneCore/HostClock.h"

namespace corvane {

class DashboardModel;
struct TrustedDevices;

struct SettingsContent {
  static constexpr std::string_view subtitle = "How Wendrel Host starts, updates and lets your devices into this Mac.";
  static constexpr std::string_view generalCard = "General";
  static constexpr std::string_view updatesCard = "Updates";
  static constexpr std::string_view terminalCard = "Terminal";
  static constexpr std::string_view awayCard = "Away from home";
  static constexpr std::string_view quitButton = "Quit Wendrel Host";
  // The version row while no update waits, by what the last check found.
  static constexpr std::string_view upToDate = "Up to date with the last check.";
  static constexpr std::string_view notChecked = "Not checked for updates yet.";
  static constexpr std::string_view checkFailed = "The last check for updates could not finish.";
  static constexpr std::string_view noFeed = "This build has no update feed, so it cannot check for updates.";
  static constexpr std::string_view tokenDialogTitle = "Change the pairing token?";
  static constexpr std::string_view tokenDialogAction = "Change and restart";
  static constexpr std::string_view tokenDialogMessage =
      "Wendrel Host restarts and every open session ends. If iCloud pairing is on, devices signed in to your Apple "
      "ID receive the new token by themselves; any other device must pair again with the dot code.";

  enum class Trailing { none, toggle, button };
  enum class Action {
    none,
    toggleLogin,
    stayAwake,
    lidAwake,
    lidApproval,
    checkForUpdates,
    autoUpdate,
    terminal,
    changeToken,  // opens the dialog
    removeTrusted
  };
  struct Row {
    std::string symbol;
    KitColor color = KitColor::gray;
    std::string title;
    std::optional<std::string> detail;
    Trailing trailing = Trailing::none;
    bool on = false;     // a toggle's value
    std::string button;  // a button's label
    Action action = Action::none;
    std::string deviceId;  // removeTrusted
    std::string client;    // a trusted row's identity
    bool divider = false;
    friend bool operator==(const Row&, const Row&) = default;
  };

  std::vector<Row> general, updates, terminal, away;

  static SettingsContent make(const DashboardModel& model);
  static std::string_view updateLine(UpdateCheck check);
  // "While a device is connected, … won't start below 15 % battery, lets go at 10 % …".
  static std::string lidDetail();
  // The trusted devices' rows, the oldest trust first.
  static std::vector<Row> trustedRows(const TrustedDevices& trusted);
  // "Change and restart": the host's answer becomes the token row's notice;
  // without the host's callback the notice is cleared.
  static void confirmTokenChange(DashboardModel& model);
};

}  // namespace corvane
