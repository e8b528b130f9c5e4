#pragma once
// What the process was started with: its command-line switches and the two
// environment flags, read once at entry. Switches match whole arguments exactly;
// environment flags count only when their value is exactly "1".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Link/Config.h"

namespace corvane {

struct LaunchOptions {
  static constexpr std::string_view precisionLabSwitch = "--precision-lab";
  static constexpr std::string_view loginItemSwitch = "--login-item";
  static constexpr std::string_view pairingLinkSwitch = "--pairing-link";
  static constexpr std::string_view checkUpdatesSwitch = "--check-updates";
  static constexpr std::string_view headlessVariable = "CORVANE_HEADLESS";
  // Which Mac the host runs over: the stand-in ("sim", the default) or the Linux desktop's X11 display ("x11").
  // The switch's value wins over the variable's.
  static constexpr std::string_view platformSwitch = "--platform";
  static constexpr std::string_view platformVariable = "VORN_PLATFORM";
  static constexpr std::string_view loginLaunchVariable = "CORVANE_LOGIN_LAUNCH";
  // The host's own bundle identity, used when the running program reports none.
  static constexpr std::string_view hostBundleId = "com.qorm.vorn.host";

  using Environment = DaemonConfig::Environment;

  std::vector<std::string> arguments;  // the program path first
  bool precisionLab = false;
  // The first "--login-item" with a value after it: true only for "on".
  // Nothing when the switch is absent or is the last argument.
  std::optional<bool> loginItemOn;
  bool pairingLink = false;
  bool checkUpdates = false;
  bool headless = false;
  bool loginLaunch = false;
  // The platform asked for; empty when none was.
  std::string platform;
  std::string bundleId;

  static LaunchOptions read(std::vector<std::string> arguments, const Environment& env,
                            std::optional<std::string> bundleId = std::nullopt);
  static bool flagSet(const Environment& env, std::string_view name);
  // The process environment as a map ("NAME=value" entries; the first of a repeated name wins).
  static Environment environment(char** envp);
};

}  // namespace corvane
