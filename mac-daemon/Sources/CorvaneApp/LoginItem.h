#pragma once
// The host's login launch agent: registering and unregistering the job its
// package carries, its status in words, and the fingerprint of the job file
// kept in user defaults, so that a job file changed by an update is
// registered again. Copies that could not be opened reliably at login (from
// an install disk, translocated, or with other registered copies) are
// refused; a job the service manager registered but could not start is
// unregistered again and reported.
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "CorvaneApp/AppLocation.h"
#include "CorvaneApp/LoginItemError.h"
#include "CorvaneCore/HostClock.h"

namespace platform {
class LaunchAgents;
class UserDefaults;
}  // namespace platform

namespace corvane {

struct LoginContext {
  std::shared_ptr<platform::LaunchAgents> agents;
  std::shared_ptr<platform::UserDefaults> defaults;
  HostPackage package;

  // This process's: the launch agents of its package, its standard defaults, its package.
  static LoginContext current(const LaunchOptions::Environment& env, const std::filesystem::path& hostFolder);
};

struct LoginItem {
  static constexpr std::string_view hashKey = "vorn.agentPlistHash";
  // How long after registering the service manager is asked whether the job started.
  static constexpr std::chrono::seconds settle{3};

  // SHA-256 of the job file in the package, in lower-case hex; none when it cannot be read.
  static std::optional<std::string> currentPlistHash(const LoginContext& c);
  static bool isEnabled(const LoginContext& c);

  // Nothing on success, else why it failed.
  static boost::asio::awaitable<std::optional<LoginItemError>> enable(LoginContext c);
  static std::optional<LoginItemError> disable(const LoginContext& c);
  // True when it registered the agent again; an error when that failed.
  struct Refresh {
    bool refreshed = false;
    std::optional<LoginItemError> error;
  };
  static boost::asio::awaitable<Refresh> refreshIfNeeded(LoginContext c);
  static bool needsRefresh(const LoginContext& c);
  // "off", "on", "waiting for approval in System Settings", "agent plist not found in the bundle", "unknown".
  static std::string_view statusDescription(const LoginContext& c);
  static std::string_view statusDescription(int status);

  // The `--login-item` command: switches the agent on or off in real time and
  // answers the status text or the error's.
  static std::variant<std::string, LoginItemError> command(const LoginContext& c, bool on);
};

}  // namespace corvane
