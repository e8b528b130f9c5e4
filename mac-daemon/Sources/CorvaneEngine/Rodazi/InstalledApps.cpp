#include "CorvaneEngine/Rodazi/InstalledApps.h"

#include "CorvaneCore/Files.h"
#include "platform/Workspace.h"

namespace corvane {

namespace {

const std::string* infoText(const platform::PropertyDictionary& info, const char* key) {
  auto it = info.find(key);
  if (it == info.end()) return nullptr;
  return std::get_if<std::string>(&it->second);
}

}  // namespace

std::vector<std::string> InstalledApps::folders() {
  // Not the workspace's own folder list: this order puts the shared apps first.
  // The user's own folder even when HOME is unset: the home comes from the password database then.
  return {"/Applications", "/System/Applications", (Paths::home() / "Applications").string()};
}

std::vector<SkillApp> InstalledApps::all(platform::Workspace& workspace) {
  std::vector<SkillApp> apps;
  for (const auto& folder : folders()) {
    auto entries = workspace.folderEntries(folder);
    if (!entries) continue;
    for (const auto& entry : *entries) {
      if (!entry.ends_with(".app")) continue;
      auto bundle = workspace.bundleInfo(folder + "/" + entry);
      if (!bundle || !bundle->identifier || bundle->identifier->empty()) continue;
      std::string name = entry.substr(0, entry.size() - 4);
      if (const auto* text = infoText(bundle->info, "CFBundleName"))
        name = *text;
      else if (const auto* display = infoText(bundle->info, "CFBundleDisplayName"))
        name = *display;
      apps.push_back({*bundle->identifier, std::move(name)});
    }
  }
  for (const auto& app : workspace.runningApplications()) {
    if (app.activationPolicy != platform::ActivationPolicy::regular) continue;
    if (!app.bundleIdentifier || app.bundleIdentifier->empty() || !app.localizedName) continue;
    apps.push_back({*app.bundleIdentifier, *app.localizedName});
  }
  return apps;
}

}  // namespace corvane
