#pragma once
// One item as the desk and the folder browser see it: what is shown, under
// which name, and whether it is a folder, a volume or an iCloud placeholder.
// The desk and the browser skip and describe items by these same rules.
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "CorvaneCore/HostClock.h"
#include "platform/FileFacts.h"

namespace corvane {

struct DeskEntry {
  std::filesystem::path url;  // for an iCloud placeholder, the placeholder file
  std::string name;           // the name shown and sorted by
  bool isFolder = false;      // a folder that is not a package
  bool isVolume = false;
  std::optional<std::string> type;  // uniform type identifier
  bool isScreenshot = false;
  bool cloud = false;  // in iCloud and its current version is not on the Mac
  HostClock::WallTime added;
  HostClock::WallTime modified;

  // What stands for an unknown date: before every other (for ordering only).
  static constexpr HostClock::WallTime distantPast = HostClock::WallTime::min();

  bool operator==(const DeskEntry&) const = default;
};

namespace DeskReader {

// The name an item shows by default: its last path component ("/" for the root).
std::string lastComponent(const std::filesystem::path& url);

// Names never shown.
inline const std::set<std::string, std::less<>> skipped = {".DS_Store", ".localized"};

// The entry of one item, or nothing when it is not shown (skipped names,
// names beginning with "." other than iCloud placeholders, hidden items).
// Screen-capture marks are not kept on Linux: `screenshots` finds none.
std::optional<DeskEntry> entry(const std::filesystem::path& url, bool screenshots = false);
// The same with the item's values already read (nothing when they could not be).
std::optional<DeskEntry> entry(const std::filesystem::path& url, const std::optional<platform::FileValues>& values,
                               bool screenshots = false);

}  // namespace DeskReader

}  // namespace corvane
