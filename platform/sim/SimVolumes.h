#pragma once
// The stand-in Mac's disks: real folders directly inside a volumes folder
// (marked mounted for the file facts), a link there to "/" for the startup
// disk, each disk's resource values as the test or scene gives them, an
// unmount-and-eject that removes the disk's folder (or is busy or fails when
// told), and the mount and unmount notices, posted on the io_context.
// Ejects are journaled in `ejected()`.
#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Volumes.h"

namespace platform::sim {

// What a disk says of itself; unset values stay unset in its resource values.
struct SimDisk {
  bool internal = false;
  bool removable = true;
  bool ejectable = true;
  std::optional<bool> local = true;
  bool browsable = true;
  bool hidden = false;
};

class SimVolumes final : public MountedVolumes, public std::enable_shared_from_this<SimVolumes> {
 public:
  static constexpr const char* startupName = "Macintosh HD";
  using Disk = SimDisk;

  static std::shared_ptr<SimVolumes> make(boost::asio::io_context& ctx);

  // Puts the disks under `folder` (made when missing) with the startup disk's link.
  void setFolder(const std::filesystem::path& folder);
  // The folder given to `setFolder`; before any, the machine's own
  // (`mountedVolumesFolder()`), which holds none of this Mac's disks.
  std::filesystem::path folder() const override;
  // Mounts a disk as the folder `name`, posting the mount notice; its path.
  std::filesystem::path mount(const std::string& name, Disk disk = {});
  // The disk goes away by itself (pulled out), posting the unmount notice.
  void unmount(const std::string& name);
  // The next ejects of this disk fail with `error` (busy or not), `count` times (-1: always).
  void failEject(const std::string& name, VolumeError error, int count = -1);
  // The paths ejected so far, in order.
  std::vector<std::string> ejected() const;

  std::optional<std::vector<std::filesystem::path>> mountedVolumeURLs() override;
  std::optional<VolumeResourceValues> values(const std::filesystem::path& url) override;
  std::optional<VolumeError> unmountAndEject(const std::filesystem::path& url) override;
  int64_t observeMounts(std::function<void()> mounted, std::function<void()> unmounted) override;
  void stopObserving(int64_t observation) override;
  std::size_t observers() const;

 private:
  explicit SimVolumes(boost::asio::io_context& ctx) : ctx_(ctx) {}
  void notify(bool mounted);
  std::optional<std::string> diskNamed(const std::filesystem::path& url) const;  // under the lock

  boost::asio::io_context& ctx_;
  mutable std::mutex lock_;
  std::filesystem::path folder_;
  std::map<std::string, Disk> disks_;
  std::map<std::string, std::pair<VolumeError, int>> failures_;
  std::vector<std::string> ejected_;
  std::map<int64_t, std::pair<std::function<void()>, std::function<void()>>> observers_;
  int64_t nextObservation_ = 1;
};

}  // namespace platform::sim
