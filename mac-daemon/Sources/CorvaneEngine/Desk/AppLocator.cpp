#include "CorvaneEngine/Desk/AppLocator.h"

#include <algorithm>
#include <cctype>

namespace corvane {

namespace app_locator {

bool sameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace app_locator

std::optional<AppLocator::Located> AppLocator::locate(platform::Workspace& workspace, const std::string& asked) {
  if (asked.empty()) return std::nullopt;
  if (auto url = workspace.urlForApplication(asked)) {
    auto id = workspace.bundleIdentifier(*url);
    return Located{*url, id ? *id : asked};
  }
  if (asked.find('.') != std::string::npos) return std::nullopt;
  for (const auto& app : workspace.installedApplications()) {
    if (!app_locator::sameText(app.name, asked)) continue;
    return Located{app.path, app.bundleIdentifier.empty() ? asked : app.bundleIdentifier};
  }
  return std::nullopt;
}

}  // namespace corvane
