#pragma once
// The product's own applications and the system owners whose windows are never
// offered as tabs.
#include <optional>
#include <set>
#include <string>

namespace corvane {

struct OwnApps {
  static constexpr const char* hostBundleId = "com.qorm.vorn.host";
  static constexpr const char* viewerBundleId = "com.qorm.vorn";
  // The on-Mac assistant application; not in `bundleIds`, recognised as a helper.
  static constexpr const char* macRodaziBundleId = "com.qorm.vorn.host.rodazi";
  // The host's login launch agent.
  static constexpr const char* hostAgentLabel = "com.qorm.vorn.host.agent";
  static constexpr const char* hostAgentPlistName = "com.qorm.vorn.host.agent.plist";
  // Every helper application's identifier begins with this (the final stop included).
  static constexpr const char* helperPrefix = "com.qorm.vorn.host.";
  static const std::set<std::string>& bundleIds();
  static const std::set<std::string>& names();
  static const std::set<std::string>& systemOwners();
  static const std::set<std::string>& hiddenOwners();
  static bool isOwn(const std::optional<std::string>& bundleId);
  static bool isOwnName(const std::optional<std::string>& name);
  static bool isOwnHelper(const std::optional<std::string>& bundleId);
};

}  // namespace corvane
