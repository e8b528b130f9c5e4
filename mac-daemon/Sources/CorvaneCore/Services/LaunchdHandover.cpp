#include "CorvaneCore/Services/LaunchdHandover.h"

#include "CorvaneCore/Services/OwnApps.h"

namespace corvane {

LaunchdHandover::Plan LaunchdHandover::plan(const Facts& f) {
  if (f.isAgentProcess || !f.isLoginItemEnabled || !f.isCleanCopy || f.isAgentRunning) return Plan::stay;
  return f.needsRefresh ? Plan::reregister : Plan::kickstart;
}

bool LaunchdHandover::isFresh(std::optional<HostClock::WallTime> mark, HostClock::WallTime now) {
  if (!mark) return false;
  auto elapsed = now - *mark;
  return elapsed >= HostClock::WallTime::duration::zero() && elapsed < markLifetime;
}

std::string LaunchdHandover::agentTarget(uint32_t uid) {
  return "gui/" + std::to_string(uid) + "/" + OwnApps::hostAgentLabel;
}

std::optional<std::vector<std::string>> LaunchdHandover::helperArguments(Plan plan, int32_t pid, uint32_t uid,
                                                                          const std::string& bundlePath,
                                                                          const std::string& executablePath) {
  if (plan == Plan::stay) return std::nullopt;
  std::string script(waitPiece);
  script += plan == Plan::kickstart ? kickstartPiece : reregisterPiece;
  return std::vector<std::string>{"-c",           std::move(script), std::string(scriptName), std::to_string(pid),
                                  agentTarget(uid), bundlePath,        executablePath};
}

LaunchScreen LaunchRoute::screen(bool needsSetup, bool welcomed, bool headless, bool loginLaunch) {
  if (headless) return LaunchScreen::none;
  if (needsSetup) return loginLaunch ? LaunchScreen::none : LaunchScreen::setup;
  return welcomed ? LaunchScreen::none : LaunchScreen::welcome;
}

}  // namespace corvane
