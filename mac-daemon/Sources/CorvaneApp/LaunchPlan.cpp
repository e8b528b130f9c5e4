#include "CorvaneApp/LaunchPlan.h"

namespace corvane {

LaunchPlan LaunchPlan::decide(const LaunchOptions& options, const std::function<bool()>& anotherCopyRuns) {
  LaunchPlan plan;
  if (options.precisionLab) {
    plan.route = Route::precisionLab;
    return plan;
  }
  if (options.loginItemOn) {
    plan.route = Route::loginItem;
    plan.loginItemOn = *options.loginItemOn;
    return plan;
  }
  if (options.pairingLink) {
    plan.route = Route::pairingLink;
    return plan;
  }
  if (!options.headless && anotherCopyRuns && anotherCopyRuns()) {
    if (options.loginLaunch) {
      plan.route = Route::exitQuietly;  // a login launch never disturbs a running copy
      return plan;
    }
    plan.route = Route::handToRunningCopy;
    plan.notice = std::string(options.checkUpdates ? checkUpdatesNotice : openDashboardNotice);
    return plan;
  }
  plan.route = Route::runHost;
  plan.updateHandOver = !options.headless && !options.loginLaunch;
  plan.checkUpdatesAfterLaunch = options.checkUpdates;
  return plan;
}

std::string LaunchPlan::loginItemChanged(std::string_view statusDescription) {
  return "item de login: " + std::string(statusDescription);
}

std::string LaunchPlan::loginItemFailed(std::string_view errorDescription) {
  return "item de login falhou: " + std::string(errorDescription);
}

}  // namespace corvane
