#include "CorvaneEngine/Desk/AppLocator.h"

#include <filesystem>

namespace corvane {

namespace app_locator {

std::string trimmed(const std::string& text) {
  constexpr const char* blanks = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

}  // namespace app_locator

std::vector<std::string> AppLocator::folders(platform::Workspace& workspace) {
  auto out = workspace.applicationFolders();
  out.emplace_back(utilitiesFolder);
  return out;
}

std::optional<AppLocator::Located> AppLocator::locate(platform::Workspace& workspace, const std::string& asked) {
  if (asked.empty()) return std::nullopt;
  if (auto url = workspace.urlForApplication(asked)) {
    const auto bundle = workspace.bundleInfo(*url);
    if (bundle && bundle->identifier && !bundle->identifier->empty()) return Located{*url, *bundle->identifier};
    auto id = workspace.bundleIdentifier(*url);
    return Located{*url, id && !id->empty() ? *id : asked};
  }
  // A text with a dot is a bundle identifier, never an app's name.
  if (asked.find('.') != std::string::npos) return std::nullopt;
  const std::string name = app_locator::trimmed(asked);
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  for (const auto& folder : folders(workspace)) {
    const std::string candidate = (std::filesystem::path(folder) / (name + ".app")).string();
    const auto bundle = workspace.bundleInfo(candidate);
    if (!bundle) continue;
    return Located{candidate, bundle->identifier && !bundle->identifier->empty() ? *bundle->identifier : asked};
  }
  return std::nullopt;
}

}  // namespace corvane
