// The workspace's application folders and bundles on Linux: real folders, and
// the information dictionary of a bundle read from its Contents/Info.plist
// (any of its forms; only the top-level dictionary's plain values).
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "CorvaneCore/Files.h"
#include "platform/PropertyList.h"
#include "platform/Workspace.h"

namespace platform {

std::vector<std::string> Workspace::applicationFolders() {
  std::vector<std::string> out;
  if (const char* home = std::getenv("HOME"); home && *home)
    out.push_back((std::filesystem::path(home) / "Applications").string());
  out.push_back("/Applications");
  out.push_back("/System/Applications");
  return out;
}

std::optional<std::vector<std::string>> Workspace::folderEntries(const std::string& folder) {
  std::error_code ec;
  const auto items = corvane::Files::folderItems(folder, ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(item.path().filename().string());
  return names;
}

std::optional<BundleInfo> Workspace::bundleInfo(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) return std::nullopt;
  BundleInfo bundle;
  bundle.info = PropertyList::bundleInfo(path).value_or(PropertyDictionary{});
  bundle.identifier = textValue(bundle.info.count("CFBundleIdentifier") ? bundle.info["CFBundleIdentifier"]
                                                                          : PropertyValue{});
  if (bundle.identifier && bundle.identifier->empty()) bundle.identifier.reset();
  return bundle;
}

}  // namespace platform
