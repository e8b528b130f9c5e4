#pragma once
// Finds the application a device names, by bundle identifier or, for a text
// without a dot, by the app's name.
#include <optional>
#include <string>

#include "platform/Workspace.h"

namespace corvane {

struct AppLocator {
  struct Located {
    std::string url;       // the application bundle
    std::string bundleId;  // its identifier; the asked text when the bundle has none
    bool operator==(const Located&) const = default;
  };

  // The workspace's app for the bundle id; else, for a text without a dot, the
  // installed app of that name (case ignored).
  static std::optional<Located> locate(platform::Workspace& workspace, const std::string& bundleIdOrName);
};

}  // namespace corvane
