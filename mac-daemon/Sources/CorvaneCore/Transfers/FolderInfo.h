#pragma once
// What the host writes of folder browsing: one item of a listing and one page
// of a folder. Plain values; they know nothing of the disk.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace boost::json {
class object;
}  // namespace boost::json

namespace corvane {

struct FolderItemInfo {
  enum class Kind : uint8_t { folder, file, volume };

  std::string name;
  std::string path;  // absolute
  Kind kind = Kind::file;
  std::string type;      // uniform type identifier
  std::string kindName;  // the system's description of the type, in the owner's language
  std::optional<int64_t> size;
  std::optional<HostClock::WallTime> modified;
  std::optional<HostClock::WallTime> created;
  bool cloud = false;  // in iCloud Drive and its current version is not on the Mac
  std::string iconKey;
  bool hasThumbnail = false;
  std::optional<int64_t> capacity;   // a disk's total bytes
  std::optional<int64_t> available;  // a disk's free bytes

  static std::string_view raw(Kind kind);

  // "size" is null when absent; dates, capacity and available are left out when unknown.
  boost::json::object json() const;

  bool operator==(const FolderItemInfo&) const = default;
};

struct FolderPage {
  std::string path;  // as the reader resolved it, or the pseudo-path asked for
  std::string name;
  std::optional<std::string> parent;
  bool writable = false;
  int64_t total = 0;  // items in the whole listing after filtering
  int64_t page = 0;   // zero-based
  int64_t pages = 1;
  std::vector<FolderItemInfo> items;  // at most pageSize
  std::map<std::string, std::string> icons;  // icon key to picture
  std::optional<std::string> iconKey;

  static constexpr int64_t pageSize = 200;
  static constexpr std::string_view trashPath = "trash:";
  static constexpr std::string_view recentsPath = "recents:";

  FolderPage with(std::map<std::string, std::string> icons) const;
  // 1 for no items, else the count divided by 200 rounded up.
  static int64_t pagesFor(int64_t count);
  // ISO 8601 in UTC, whole seconds, "Z": 2024-05-01T12:34:56Z.
  static std::string moment(HostClock::WallTime t);
  // The whole "folder" message for request `id`: "parent" null when none,
  // "iconKey" left out when none.
  boost::json::object json(std::string_view id) const;

  bool operator==(const FolderPage&) const = default;
};

}  // namespace corvane
