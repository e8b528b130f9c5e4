#include "CorvaneCore/Services/OwnApps.h"

#include <string_view>

namespace corvane {

const std::set<std::string>& OwnApps::bundleIds() {
  static const std::set<std::string> ids{hostBundleId, viewerBundleId};
  return ids;
}
const std::set<std::string>& OwnApps::names() {
  static const std::set<std::string> n{"Vorn", "Vorn Host", "Wendrel", "Wendrel Host"};
  return n;
}
const std::set<std::string>& OwnApps::systemOwners() {
  static const std::set<std::string> s{"Window Server", "Dock", "Control Center", "Notification Center",
                                       "WindowManager"};
  return s;
}
const std::set<std::string>& OwnApps::hiddenOwners() {
  static const std::set<std::string> h = [] {
    std::set<std::string> all = names();
    all.insert(systemOwners().begin(), systemOwners().end());
    return all;
  }();
  return h;
}
bool OwnApps::isOwn(const std::optional<std::string>& bundleId) {
  return bundleId && bundleIds().count(*bundleId) > 0;
}
bool OwnApps::isOwnName(const std::optional<std::string>& name) { return name && names().count(*name) > 0; }
bool OwnApps::isOwnHelper(const std::optional<std::string>& bundleId) {
  return bundleId && bundleId->starts_with(helperPrefix);
}

// The plist name is the label followed by ".plist"; keep the two in step.
static_assert(std::string_view(OwnApps::hostAgentPlistName).starts_with(OwnApps::hostAgentLabel) &&
              std::string_view(OwnApps::hostAgentPlistName).substr(std::string_view(OwnApps::hostAgentLabel).size()) ==
                  ".plist");
static_assert(std::string_view(OwnApps::hostAgentLabel).starts_with(OwnApps::helperPrefix));

}  // namespace corvane
