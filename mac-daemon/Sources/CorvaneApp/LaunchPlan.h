#pragma once
// What this process does, decided at entry before any window or engine exists:
// a one-shot command (the precision lab, the login-item switch, the pairing
// link), a request handed to the copy already running, a quiet exit for a login
// launch while a copy runs, or the host itself.
#include <functional>
#include <string>
#include <string_view>

#include "CorvaneApp/LaunchOptions.h"

namespace corvane {

struct LaunchPlan {
  enum class Route {
    precisionLab,       // run the precision zoom lab window; the host never starts
    loginItem,          // switch the login item (`loginItemOn`), print the result, exit
    pairingLink,        // print the pairing link, exit
    handToRunningCopy,  // post `notice` to the running copy, exit 0
    exitQuietly,        // a login launch while a copy runs: exit 0, post nothing
    runHost,            // go on to launch the host
  };

  static constexpr std::string_view openDashboardNotice = "com.qorm.vorn.openDashboard";
  static constexpr std::string_view checkUpdatesNotice = "com.qorm.vorn.checkUpdates";
  static constexpr int success = 0;
  static constexpr int failure = 1;

  Route route = Route::runHost;
  bool loginItemOn = false;
  std::string notice;
  // runHost: whether to try handing the host to its login agent after an
  // update (neither headless nor a login launch).
  bool updateHandOver = false;
  // runHost: "--check-updates" asks the starting host to check once it has launched.
  bool checkUpdatesAfterLaunch = false;

  // `anotherCopyRuns` is asked only when the single-instance check applies
  // (not headless, and no one-shot command), and at most once.
  static LaunchPlan decide(const LaunchOptions& options, const std::function<bool()>& anotherCopyRuns);

  // Standard output of the login-item command.
  static std::string loginItemChanged(std::string_view statusDescription);
  static std::string loginItemFailed(std::string_view errorDescription);

  friend bool operator==(const LaunchPlan&, const LaunchPlan&) = default;
};

}  // namespace corvane
