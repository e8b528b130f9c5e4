#pragma once
// The apps of this Mac that the skills service finds skills for: the bundles
// directly inside the application folders, then the running ordinary apps.
// Keeps nothing; the same bundle id may come more than once (callers keep the
// first).
#include <string>
#include <vector>

namespace platform {
class Workspace;
}

namespace corvane {

struct SkillApp {
  std::string bundleId;
  std::string name;  // as the owner sees it

  bool operator==(const SkillApp&) const = default;
};

struct InstalledApps {
  // "/Applications", "/System/Applications", then the user's home folder's "Applications".
  static std::vector<std::string> folders();
  // Bundles with an id, named by "CFBundleName", else "CFBundleDisplayName",
  // else the file name; then each running regular app with an id and a name.
  static std::vector<SkillApp> all(platform::Workspace& workspace);
};

}  // namespace corvane
