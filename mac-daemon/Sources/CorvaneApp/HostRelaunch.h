#pragma once
// Handing a host that runs outside its login agent over to the service
// manager, and restarting the host on request. A small shell helper, detached
// from this process, waits for it to end (at most 15 s) and then has the
// manager start the agent's job, or registers the login item anew through
// the host's own `--login-item off` and `on`; when that fails it opens the
// package instead. Nothing here ends the process: callers do, and only when
// the helper started.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneApp/LoginItem.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Services/LaunchdHandover.h"

namespace corvane {

struct RelaunchContext {
  LoginContext login;
  int32_t pid = 0;
  uint32_t uid = 0;
  LaunchOptions::Environment environment;
  std::function<void(const std::string&)> log;

  // This process's.
  static RelaunchContext current(LoginContext login, const LaunchOptions::Environment& env,
                                 std::function<void(const std::string&)> log);
};

struct HostRelaunch {
  // The update framework's name in the log lines.
  static constexpr std::string_view updaterName = "atualizador";

  static bool isAgentProcess(const LaunchOptions::Environment& env);
  static LaunchdHandover::Facts facts(const RelaunchContext& c);
  static LaunchdHandover::Plan handoverPlan(const RelaunchContext& c);
  // The helper's arguments for "/bin/sh" on this system; none for `stay` or without a package.
  static std::optional<std::vector<std::string>> helperArguments(const RelaunchContext& c, LaunchdHandover::Plan plan);
  // True when the helper started and this process must now quit.
  static bool handOver(const RelaunchContext& c, std::string_view reason);
  // After an update's relaunch (a fresh relaunch mark, consumed here): the hand-over.
  static bool handOverAfterSparkle(const RelaunchContext& c, HostClock::WallTime now);
  // A restart: a kickstart of the job when the manager runs this very process,
  // else the hand-over, else the package opened anew after 1 s. True when a
  // restart was set in motion; `quitSoon` is called when this process must
  // end (0.2 s later) for it.
  static bool perform(const RelaunchContext& c, const std::function<void()>& quitSoon);
};

}  // namespace corvane
