#pragma once
// Ejecting the Mac's disks at a device's request: which paths may be
// ejected and the sentences that explain a refusal or a failure
// (`VolumeEject`), and the engine's access to the disks: their facts, the
// eject itself and the mount and unmount notices (`WorkspaceVolumes`).
#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneEngine/Folders/Deadline.h"
#include "CorvaneEngine/Folders/FolderError.h"
#include "platform/Volumes.h"

namespace corvane {

struct VolumeFacts {
  bool isVolume = false;
  bool isRootFileSystem = false;
  bool isInternal = false;
  bool isRemovable = false;
  bool isEjectable = false;
  bool isLocal = true;

  // Not the root file system, and removable, ejectable, or not a fixed internal disk.
  bool canEject() const {
    if (isRootFileSystem) return false;
    if (isRemovable || isEjectable) return true;
    return !(isInternal && isLocal);
  }
  bool operator==(const VolumeFacts&) const = default;
};

namespace VolumeEject {
inline constexpr std::string_view notADisk = "Only a disk under /Volumes can be ejected.";
inline constexpr std::string_view startupDisk = "The startup disk can't be ejected.";
inline constexpr std::string_view notEjectable = "This disk can't be ejected.";
inline constexpr std::string_view holdsHome = "This disk holds your home folder and can't be ejected.";
inline constexpr std::string_view inUse = "The disk is in use. Close the files on it and try again.";
inline constexpr std::string_view failed = "The disk could not be ejected. Try again, or eject it on the Mac.";

using FactsReader = std::function<std::optional<VolumeFacts>(const std::filesystem::path&)>;
// The disk to eject for the path a device sent, or the refusal.
FolderOutcome volume(std::string_view path, const std::filesystem::path& volumes, const std::filesystem::path& home,
                     const FactsReader& facts);
// Whether the system's error (or one it wraps) says the disk is busy.
bool isBusy(const platform::VolumeError& error);
// The sentence for a failed eject.
std::string_view message(const platform::VolumeError& error);
}  // namespace VolumeEject

class VolumeEjecting {
 public:
  virtual ~VolumeEjecting() = default;
  virtual std::optional<VolumeFacts> facts(const std::filesystem::path& url) = 0;
  // Nothing once the disk is gone, else the system's error.
  virtual boost::asio::awaitable<std::optional<platform::VolumeError>> eject(std::filesystem::path url) = 0;
  // `onChange` runs on every mount and unmount until `unwatchMounts` with the returned watch.
  virtual int64_t watchMounts(std::function<void()> onChange) = 0;
  virtual void unwatchMounts(int64_t watch) = 0;
};

class WorkspaceVolumes final : public VolumeEjecting {
 public:
  // `runBlocking` runs the eject away from the engine's threads.
  WorkspaceVolumes(std::shared_ptr<platform::MountedVolumes> volumes, Deadline::Runner runBlocking);

  std::optional<VolumeFacts> facts(const std::filesystem::path& url) override;
  boost::asio::awaitable<std::optional<platform::VolumeError>> eject(std::filesystem::path url) override;
  int64_t watchMounts(std::function<void()> onChange) override;
  void unwatchMounts(int64_t watch) override;

 private:
  std::shared_ptr<platform::MountedVolumes> volumes_;
  Deadline::Runner runBlocking_;
};

}  // namespace corvane
