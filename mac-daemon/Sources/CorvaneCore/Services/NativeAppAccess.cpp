#include "CorvaneCore/Services/NativeAppAccess.h"

#include <algorithm>

namespace corvane {

std::string_view GatedApps::rawValue(GatedApp app) {
  switch (app) {
    case GatedApp::find:
      return "find";
    case GatedApp::terminal:
      return "terminal";
    case GatedApp::desktop:
      return "desktop";
    case GatedApp::ridirir:
      return "ridirir";
    case GatedApp::rodazi:
      return "rodazi";
  }
  return "";
}

std::optional<GatedApp> GatedApps::from(std::string_view raw) {
  for (GatedApp app : allCases)
    if (rawValue(app) == raw) return app;
  return std::nullopt;
}

NativeAppAccess NativeAppAccess::fromCloud(const std::map<std::string, bool, std::less<>>& flags) {
  NativeAppAccess access;
  for (const auto& [name, allowed] : flags)
    if (!allowed)
      if (auto app = GatedApps::from(name)) access.off.insert(*app);
  return access;
}

NativeAppAccess NativeAppAccess::fromStored(const std::vector<std::string>& names) {
  NativeAppAccess access;
  for (const auto& name : names)
    if (auto app = GatedApps::from(name)) access.off.insert(*app);
  return access;
}

std::vector<std::string> NativeAppAccess::stored() const {
  std::vector<std::string> out;
  for (GatedApp app : off) out.emplace_back(GatedApps::rawValue(app));
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace corvane
