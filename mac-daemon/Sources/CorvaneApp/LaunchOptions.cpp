#include "CorvaneApp/LaunchOptions.h"

#include <algorithm>

namespace corvane {

bool LaunchOptions::flagSet(const Environment& env, std::string_view name) {
  auto it = env.find(name);
  return it != env.end() && it->second == "1";
}

LaunchOptions LaunchOptions::read(std::vector<std::string> arguments, const Environment& env,
                                  std::optional<std::string> bundleId) {
  LaunchOptions o;
  o.arguments = std::move(arguments);
  const auto& args = o.arguments;
  auto has = [&](std::string_view s) { return std::find(args.begin(), args.end(), s) != args.end(); };
  o.precisionLab = has(precisionLabSwitch);
  o.pairingLink = has(pairingLinkSwitch);
  o.checkUpdates = has(checkUpdatesSwitch);
  // Only the first "--login-item" counts; as the last argument it is ignored.
  auto first = std::find(args.begin(), args.end(), loginItemSwitch);
  if (first != args.end() && std::next(first) != args.end()) o.loginItemOn = *std::next(first) == "on";
  auto chosen = std::find(args.begin(), args.end(), platformSwitch);
  if (chosen != args.end() && std::next(chosen) != args.end()) o.platform = *std::next(chosen);
  else if (auto it = env.find(platformVariable); it != env.end()) o.platform = it->second;
  o.headless = flagSet(env, headlessVariable);
  o.loginLaunch = flagSet(env, loginLaunchVariable);
  o.bundleId = bundleId && !bundleId->empty() ? *bundleId : std::string(hostBundleId);
  return o;
}

LaunchOptions::Environment LaunchOptions::environment(char** envp) {
  Environment env;
  for (char** p = envp; p && *p; ++p) {
    std::string_view entry(*p);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return env;
}

}  // namespace corvane
