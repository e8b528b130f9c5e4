#pragma once
// What the host knows of one item of a folder before it goes on the wire: its
// kind, type, description, size, dates, iCloud state and icon key. The icon
// key names the picture that stands for the item; a device caches pictures
// by it, so a changed custom folder icon changes the key.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Transfers/FolderInfo.h"
#include "platform/Workspace.h"

namespace corvane {

struct FolderEntry {
  std::filesystem::path url;
  std::string name;
  FolderItemInfo::Kind kind = FolderItemInfo::Kind::file;
  std::optional<std::string> type;  // uniform type identifier
  std::string kindName;
  std::optional<int64_t> size;
  std::optional<HostClock::WallTime> modified;
  std::optional<HostClock::WallTime> created;
  std::optional<HostClock::WallTime> added;
  bool cloud = false;
  std::string iconKey;

  static constexpr std::string_view fallbackType = "public.data";
  static constexpr std::string_view folderType = "public.folder";

  // Whether an iCloud item's current version is on the Mac, as the workspace says.
  using CloudLookup = std::function<std::optional<platform::UbiquitousItemStatus>(const std::filesystem::path&)>;

  // The entry of one item; nothing for items that are not listed (hidden
  // ones, as the desk's rules say). `cloud` answers for iCloud items, as it
  // does on the desk; without it only placeholders count as not on the Mac.
  static std::optional<FolderEntry> of(const std::filesystem::path& url, const CloudLookup& cloud = {});
  // The same item shown under `name`, its icon key rebuilt from its kind.
  FolderEntry standing(const std::string& name) const;
  // A copy whose icon key names the folder's custom icon, when it has one.
  FolderEntry resolvingCustomIcon() const;
  // A file shown under its own name that is not an application.
  bool hasThumbnail() const;
  FolderItemInfo info() const;
  // The type's identifier, or the fallback type's.
  std::string typeOrFallback() const { return type ? *type : std::string(fallbackType); }

  bool operator==(const FolderEntry&) const = default;
};

// Which picture to draw for an icon key, and at what side.
struct FolderIconSource {
  std::string key;
  std::string path;
  std::string type;
  double side = 96;

  bool operator==(const FolderIconSource&) const = default;
};

namespace FolderCustomIcon {
// The fingerprint of a folder's custom icon, or nothing when it has none.
std::optional<std::string> stamp(const std::filesystem::path& folder);
// The 64-bit FNV-1a hash of the bytes, in lower-case hexadecimal.
std::string fnv1a(std::string_view bytes);
}  // namespace FolderCustomIcon

}  // namespace corvane
