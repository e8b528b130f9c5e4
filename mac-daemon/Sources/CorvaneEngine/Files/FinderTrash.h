#pragma once
// Moving items to the Trash: the Finder is asked first, once for the whole
// list, through the AppleScript run by "/usr/bin/osascript" (20 s at most);
// every item it left in place, and every item that lives only in iCloud, gets
// a second try through the file manager. The answer holds the items that
// stayed, each with its reason; an empty answer means all went.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneEngine/Folders/FolderPolicy.h"

namespace platform {
class ProcessRunner;
class Workspace;
}  // namespace platform

namespace corvane::FinderTrash {

using Path = std::filesystem::path;

inline constexpr std::string_view osascript = "/usr/bin/osascript";
inline constexpr HostClock::duration finderLimit = std::chrono::seconds(20);

// Why the Finder could not be asked at all.
struct Unavailable {
  std::string reason;
  bool operator==(const Unavailable&) const = default;
};
// The items the Finder left in place, path to message; or why it was not reached.
using FinderAnswer = std::variant<std::map<std::string, std::string>, Unavailable>;

struct Collaborators {
  std::function<FinderAnswer(const std::vector<std::string>& paths)> finder;
  // The file manager's trash of one item: the failure text, or nothing when it went.
  std::function<std::optional<std::string>(const Path&)> fileManager;
  std::function<bool(const Path&)> cloudOnly;
  // Follows links.
  std::function<bool(const Path&)> exists;
};

// The Finder over `runner`, the file manager into the trash of each item's
// disk under `policy`, iCloud states from `workspace` (none: nothing is
// cloud-only), presence from the disk.
Collaborators defaults(const FolderPolicy& policy, std::shared_ptr<const platform::ProcessRunner> runner,
                       std::shared_ptr<platform::Workspace> workspace);

std::map<Path, std::string> move(const std::vector<Path>& items, const Collaborators& with);

// One osascript run with the script and the paths as arguments of their own.
FinderAnswer askFinder(const platform::ProcessRunner& runner, const std::vector<std::string>& paths);

}  // namespace corvane::FinderTrash
