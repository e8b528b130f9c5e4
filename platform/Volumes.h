#pragma once
// The Mac's mounted disks: the folder under which the system mounts the
// owner's removable disks (each disk one folder directly inside it), the
// mounted volumes with their resource values, unmount-and-eject, and the
// workspace's mount and unmount notices.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The Linux binding: "/media/<login name>" of the real user (as udisks mounts
// them). A login name that cannot be read or could not be one folder name
// gives "/media/<user id>", a folder that holds no disk.
std::filesystem::path mountedVolumesFolder();

// A volume's resource values; an unset value is one the system left unset.
struct VolumeResourceValues {
  std::optional<bool> isVolume;
  std::optional<bool> isRootFileSystem;
  std::optional<bool> isInternal;
  std::optional<bool> isRemovable;
  std::optional<bool> isEjectable;
  std::optional<bool> isLocal;
  std::optional<bool> isBrowsable;
  std::optional<std::string> localizedName;
};

// An error of the disk calls, with the error it wraps, if any.
struct VolumeError {
  static constexpr const char* osStatusDomain = "NSOSStatusErrorDomain";
  static constexpr const char* posixDomain = "NSPOSIXErrorDomain";
  std::string domain;
  int64_t code = 0;
  std::string description;
  std::shared_ptr<const VolumeError> underlying;
};

class MountedVolumes {
 public:
  virtual ~MountedVolumes() = default;
  // The folder the owner's removable disks are mounted in, each disk one
  // folder directly inside it ("/Volumes" on a Mac); the rules of what devices
  // may reach ask this, never a fixed path.
  virtual std::filesystem::path folder() const = 0;
  // The mounted volumes, hidden ones left out, in the system's order; nothing
  // when the system gives no answer.
  virtual std::optional<std::vector<std::filesystem::path>> mountedVolumeURLs() = 0;
  // The values of the volume (or item) at `url`; nothing when they cannot be read.
  virtual std::optional<VolumeResourceValues> values(const std::filesystem::path& url) = 0;
  // Unmounts and ejects the disk at `url`, once; blocks until it is done.
  // Nothing when the disk is gone, else the system's error.
  virtual std::optional<VolumeError> unmountAndEject(const std::filesystem::path& url) = 0;
  // The did-mount and did-unmount notices, called on the platform's executor, until the returned
  // observation is ended with `stopObserving`.
  virtual int64_t observeMounts(std::function<void()> mounted, std::function<void()> unmounted) = 0;
  virtual void stopObserving(int64_t observation) = 0;
};

}  // namespace platform
