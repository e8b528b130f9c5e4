#pragma once
// What the Mac's file manager tells about an item, read on Linux: the resource
// values of one path (never following a final symbolic link), the space of
// the disk it is on, and its extended attributes.
//
// Linux has no added-to-folder date (`added` stays absent, callers fall back
// to the creation date), keeps a birth time only on some disks, and marks no
// item hidden apart from its leading dot. A volume is a mount point; folders
// can be marked mounted for tests (a test volumes folder with disks in it).
// Types come from the one table of uniform types: a folder is a package when
// its extension names a package type (".app" an application).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct FileValues {
  using Instant = std::chrono::system_clock::time_point;

  bool isDirectory = false;
  bool isPackage = false;
  bool isApplication = false;
  bool isVolume = false;
  bool isHidden = false;
  bool isSymbolicLink = false;
  bool isUbiquitousItem = false;              // under the owner's iCloud Drive folder
  std::optional<std::string> contentType;      // uniform type identifier
  std::optional<std::string> typeDescription;  // English description of that type
  std::optional<Instant> added;
  std::optional<Instant> modified;
  std::optional<Instant> created;
  std::optional<int64_t> size;  // plain files and links only
};

struct VolumeValues {
  bool isVolume = false;
  std::optional<std::string> name;  // the mount point's last component
  std::optional<int64_t> total;
  std::optional<int64_t> available;
  std::optional<int64_t> availableForImportantUsage;  // never known on Linux
};

namespace FileFacts {

using Path = std::filesystem::path;

// The values of `path`, not following a final link; nothing when it cannot be read.
std::optional<FileValues> values(const Path& path);
// The disk values of `path` (following links): nothing when they cannot be read.
std::optional<VolumeValues> volume(const Path& path);
// Whether `path` is the root of a mounted disk (following links).
bool isMountPoint(const Path& path);
// Whether the disk under `path` is on this machine (network shares are not).
bool isLocal(const Path& path);
// The bundle identifier of the application bundle at `path` (its
// Contents/Info.plist); nothing when it has none.
std::optional<std::string> bundleIdentifier(const Path& path);

// Extended attributes in the Mac's names ("com.apple.FinderInfo"), kept in
// Linux's "user." namespace; links are not followed. Nothing when the list or
// the value cannot be read.
std::optional<std::vector<std::string>> attributeNames(const Path& path);
std::optional<std::string> attribute(const Path& path, const std::string& name);
bool setAttribute(const Path& path, const std::string& name, const std::string& value);

// Test seam: folders reported as mounted disks besides the kernel's mount points.
void markMounted(const Path& path);
void unmarkMounted(const Path& path);

}  // namespace FileFacts

}  // namespace platform
