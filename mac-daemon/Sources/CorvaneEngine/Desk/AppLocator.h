#pragma once
// Finds the application a device names, by bundle identifier or, for a text
// without a dot, by the app's name in the application folders.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Workspace.h"

namespace corvane {

struct AppLocator {
  struct Located {
    std::string url;       // the application bundle
    std::string bundleId;  // its identifier; the asked text when the bundle has none
    bool operator==(const Located&) const = default;
  };

  static constexpr std::string_view utilitiesFolder = "/System/Applications/Utilities";

  // The workspace's app for the bundle id; else, for a text without a dot or
  // a slash, the first "<name>.app" in `folders` (the name trimmed of blanks).
  static std::optional<Located> locate(platform::Workspace& workspace, const std::string& bundleIdOrName);
  // The workspace's application folders (user, local, system), then the system's Utilities.
  static std::vector<std::string> folders(platform::Workspace& workspace);
};

}  // namespace corvane
