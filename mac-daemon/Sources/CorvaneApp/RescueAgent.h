#pragma once
// The rescue agent's registration, which follows the host's own login agent:
// registered (and given the host's build) while the login agent is on,
// restarted once when the host's build changes, and retired with the login
// agent. All of it through the launch-agent facility; failures are log lines.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class LaunchAgents;
class UserDefaults;
}  // namespace platform

namespace corvane {

struct RescueAgent {
  // The host build with which the agent was last registered or restarted.
  static constexpr std::string_view versionKey = "vorn.rescue.version";

  struct Context {
    platform::LaunchAgents& agents;
    platform::UserDefaults& defaults;
    // The host's build ("?" when the package does not say).
    std::string build;
    std::function<void(const std::string&)> log;
  };

  // True when the agent's service is enabled on return.
  static bool ensure(const Context& context);
  // Restarts the agent; true when the service manager did.
  static bool kickstart(platform::LaunchAgents& agents);
  // Unregisters the agent when it is registered; the error's description when that fails.
  static std::optional<std::string> retire(platform::LaunchAgents& agents, platform::UserDefaults& defaults);
};

}  // namespace corvane
