#pragma once
// One item as the desk and the folder browser see it, and the Finder's
// settings that shape the desk.
#include <filesystem>
#include <optional>
#include <string>

#include "CorvaneCore/HostClock.h"

namespace platform {
class UserDefaults;
}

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

// The Finder's desktop settings, read afresh for every desk.
struct FinderDesktopPreferences {
  static constexpr const char* domain = "com.apple.finder";

  bool stacks = false;
  std::string arrangeBy = "dateAdded";
  bool showsInternalDisks = false;
  bool showsExternalDisks = true;
  bool showsRemovableMedia = true;
  bool showsServers = false;

  bool operator==(const FinderDesktopPreferences&) const = default;

  // The Finder's domain in the owner's preferences folder.
  static FinderDesktopPreferences current();
  // From one defaults domain; none: the defaults above.
  static FinderDesktopPreferences current(const platform::UserDefaults* finder);
};

}  // namespace corvane
