#pragma once
// Which paths of the Mac a paired device may list, inspect, read and change.
// Every path a device names passes one of these checks before the disk is
// touched. Devices read and write inside the owner's home folder except its
// Library (the home trashes stay open) and its hidden items (names beginning
// with a dot: keys, shell histories, app secrets), unless the owner opens
// those, and anything strictly below the volumes folder; they list any folder outside the home folder; they read
// item details anywhere outside the owner's Library.
//
// The policy is an immutable value: copy it freely between threads. Its
// checks read the disk (existence, links, the volumes listing) and keep no
// state.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Services/TrashPlaces.h"
#include "CorvaneEngine/Folders/FolderError.h"

namespace platform {
class MountedVolumes;
}

namespace corvane {

class FolderPolicy {
 public:
  using Path = std::filesystem::path;
  // The entries of a folder as full paths, or nothing when it cannot be read.
  using FolderLister = std::function<std::optional<std::vector<Path>>(const Path&)>;

  static constexpr std::string_view outside =
      "only the owner's folders (outside Library) and mounted disks are open to Wendrel";
  static constexpr std::string_view noListing = "the owner's Library is closed to Wendrel";
  static constexpr std::string_view notAbsolute = "the path must be absolute: ";
  static constexpr std::string_view hiddenClosed = "the owner's hidden files and folders are closed to Wendrel";
  // The owner's user-defaults flag that opens the home folder's hidden items to devices.
  static constexpr std::string_view hiddenOpenKey = "vorn.folders.hiddenOpen";

  // `foldsCase`: whether the disk treats names differing only in letter case
  // as one. When it does not, a path is inside the home folder, a trash or the
  // volumes folder only with the exact case; the Library refusal ignores case
  // either way.
  FolderPolicy(const Path& home, const Path& volumes, const std::optional<Path>& trash, uint32_t uid,
               bool foldsCase);

  // The policy of this machine, the one every file service of the host uses:
  // home = $HOME resolved, volumes = the platform's folder of mounted disks,
  // trash = home/.Trash, uid = the real user id, case kept as Linux disks do.
  static FolderPolicy owner();
  // The same with another volumes folder. All three read the owner's
  // `hiddenOpenKey` once, here.
  static FolderPolicy owner(const Path& volumes);
  // The same on the Mac whose disks are `disks`: the volumes folder is the one
  // they are mounted in (the stand-in Mac keeps its own); none: this machine's.
  static FolderPolicy owner(const platform::MountedVolumes* disks);

  // The same policy with the home folder's hidden items open or closed.
  FolderPolicy withHiddenOpen(bool open) const;
  bool opensHidden() const { return hiddenOpen_; }

  // The same policy reading the volumes folder through `lister`.
  FolderPolicy withVolumesLister(FolderLister lister) const;

  // The canonical form: standardized, links resolved through the nearest
  // existing ancestor (a path that does not exist yet keeps its missing tail).
  static Path resolved(const Path& url);
  // "~" and "~/..." expanded against home, then standardized; links are not followed.
  FolderOutcome expanded(std::string_view path) const;
  // Whether `a` is `b` or lies below it, comparing whole components.
  static bool isInside(const Path& a, const Path& b, bool foldsCase);
  bool isInside(const Path& a, const Path& b) const { return isInside(a, b, foldsCase_); }

  // Devices may read and write at this already resolved path.
  bool allows(const Path& url) const;
  // Devices may list this folder.
  bool lists(const Path& url) const;
  // Whether `url` (standardized) is one of the home folder's hidden items, or
  // lies inside one, while the owner keeps them closed. The home trashes are
  // not hidden in this sense.
  bool hides(const Path& url) const;
  // `hides` for a path as a caller names it ("~/..." or absolute) and for
  // where it leads: the name with its folder's links resolved, then the item
  // reached with every link resolved, so neither a hidden name nor a link into
  // a hidden item passes.
  bool hidesNamed(std::string_view path) const;

  // An existing or new item to read or act on: the item itself is not
  // resolved, so a link is acted on as a link.
  FolderOutcome item(std::string_view path) const;
  // An item to read, show or open: the name the device gave passes `item`,
  // then every component is resolved, links included, and the item reached
  // must be open too. The resolved path is what the caller reads, so a link
  // never carries a read out of bounds.
  FolderOutcome target(std::string_view path) const;
  // A folder to list.
  FolderOutcome folder(std::string_view path) const;
  // A folder to write into.
  FolderOutcome writableFolder(std::string_view path) const;
  // An item whose details are to be read. A hidden item of the home itself
  // passes (the entry rule makes nothing of it); what lies inside it does not.
  FolderOutcome inspected(std::string_view path) const;
  // The folder above a listed folder, when a device may list it.
  std::optional<std::string> parent(const Path& of) const;
  // Every trash the owner has now: the home trashes, then one per mounted disk.
  std::vector<TrashPlace> trashPlaces() const;

  const Path& home() const { return home_; }
  const Path& volumes() const { return volumes_; }
  const Path& trash() const { return trash_; }
  const std::vector<TrashPlace>& homeTrashes() const { return homeTrashes_; }
  uint32_t uid() const { return uid_; }
  bool foldsCase() const { return foldsCase_; }

 private:
  Path home_;
  Path volumes_;
  Path trash_;
  std::vector<TrashPlace> homeTrashes_;
  // Why a path inside the home folder that `allows` refuses is refused.
  std::string closedReason(const Path& url) const;
  bool isHidden(const Path& url) const;

  uint32_t uid_ = 0;
  bool foldsCase_ = false;
  bool hiddenOpen_ = false;
  FolderLister lister_;
};

}  // namespace corvane
