#include "CorvaneEngine/Desk/AppLocator.h"

#include <filesystem>

#include "CorvaneCore/JsonRead.h"

namespace corvane {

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
  // Blanks and line ends of every kind, the no-break space and the line separator too.
  const std::string name(jr::trimmed(asked));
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
