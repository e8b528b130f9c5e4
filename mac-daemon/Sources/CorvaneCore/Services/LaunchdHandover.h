#pragma once
// When the application starts some other way than through its registered but
// idle login launch agent, it hands itself over: a small shell script waits for
// this process to end and has launchd start the agent (or registers it anew),
// and this process quits. These are the pure rules of that hand-over, and of
// which first-run window the host shows at launch.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace corvane {

struct LaunchdHandover {
  struct Facts {
    bool isAgentProcess = false;      // started by the launch agent
    bool isLoginItemEnabled = false;  // the agent is registered and enabled
    bool needsRefresh = false;        // the registered property list is out of date
    bool isCleanCopy = false;         // this copy may own the agent (not on an install disk, not translocated)
    bool isAgentRunning = false;      // launchd reports the agent's job running
  };

  enum class Plan { stay, kickstart, reregister };

  // The user-defaults key under which the updater stores the time just before it relaunches.
  static constexpr std::string_view sparkleRelaunchKey = "vorn.sparkleRelaunchAt";
  static constexpr std::chrono::seconds markLifetime{300};

  // The three script pieces, byte for byte. The script reads its inputs only as
  // positional arguments ($1 the process id, $2 the launchd target, $3 the
  // bundle, $4 the executable), so no path is ever pasted into it.
  static constexpr std::string_view waitPiece =
      "i=0; while kill -0 \"$1\" 2>/dev/null && [ \"$i\" -lt 150 ]; do sleep 0.1; i=$((i+1)); done; ";
  static constexpr std::string_view kickstartPiece = "/bin/launchctl kickstart \"$2\" || /usr/bin/open \"$3\"";
  static constexpr std::string_view reregisterPiece =
      "\"$4\" --login-item off; \"$4\" --login-item on || /usr/bin/open \"$3\"";
  static constexpr std::string_view scriptName = "vorn-handover";

  static Plan plan(const Facts& facts);
  // A mark in the future, or one `markLifetime` old or older, is not fresh.
  static bool isFresh(std::optional<HostClock::WallTime> mark, HostClock::WallTime now);
  // "gui/<uid>/<agent label>".
  static std::string agentTarget(uint32_t uid);
  // The arguments for "/bin/sh"; none for `stay`.
  static std::optional<std::vector<std::string>> helperArguments(Plan plan, int32_t pid, uint32_t uid,
                                                                 const std::string& bundlePath,
                                                                 const std::string& executablePath);
};

enum class LaunchScreen { setup, welcome, none };

struct LaunchRoute {
  static LaunchScreen screen(bool needsSetup, bool welcomed, bool headless, bool loginLaunch);
};

}  // namespace corvane
