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
  static const std::set<std::string>& bundleIds();
  static const std::set<std::string>& names();
  static const std::set<std::string>& systemOwners();
  static const std::set<std::string>& hiddenOwners();
  static bool isOwn(const std::optional<std::string>& bundleId);
  static bool isOwnName(const std::optional<std::string>& name);
};

}  // namespace corvane
