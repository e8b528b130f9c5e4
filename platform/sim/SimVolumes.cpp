#include "platform/sim/SimVolumes.h"

#include <boost/asio/post.hpp>

#include <system_error>

#include "platform/FileFacts.h"

namespace platform::sim {

namespace fs = std::filesystem;

std::shared_ptr<SimVolumes> SimVolumes::make(boost::asio::io_context& ctx) {
  return std::shared_ptr<SimVolumes>(new SimVolumes(ctx));
}

void SimVolumes::setFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  const auto link = folder / startupName;
  if (!fs::is_symlink(fs::symlink_status(link, ec))) fs::create_directory_symlink("/", link, ec);
  // Its links resolved, as the folder rules and the ejects compare resolved paths.
  auto real = fs::canonical(folder, ec);
  if (ec) real = folder;
  std::lock_guard l(lock_);
  folder_ = real.lexically_normal();
}

fs::path SimVolumes::folder() const {
  std::lock_guard l(lock_);
  return folder_.empty() ? mountedVolumesFolder() : folder_;
}

fs::path SimVolumes::mount(const std::string& name, Disk disk) {
  fs::path path;
  {
    std::lock_guard l(lock_);
    path = folder_ / name;
    disks_[name] = disk;
  }
  std::error_code ec;
  fs::create_directories(path, ec);
  FileFacts::markMounted(path);
  notify(true);
  return path;
}

void SimVolumes::unmount(const std::string& name) {
  fs::path path;
  {
    std::lock_guard l(lock_);
    if (!disks_.erase(name)) return;
    path = folder_ / name;
  }
  FileFacts::unmarkMounted(path);
  std::error_code ec;
  fs::remove_all(path, ec);
  notify(false);
}

void SimVolumes::failEject(const std::string& name, VolumeError error, int count) {
  std::lock_guard l(lock_);
  failures_[name] = {std::move(error), count};
}

std::vector<std::string> SimVolumes::ejected() const {
  std::lock_guard l(lock_);
  return ejected_;
}

std::optional<std::string> SimVolumes::diskNamed(const fs::path& url) const {
  const auto path = url.lexically_normal();
  if (folder_.empty() || path.parent_path() != folder_) return std::nullopt;
  const auto name = path.filename().string();
  if (!disks_.contains(name)) return std::nullopt;
  return name;
}

std::optional<std::vector<fs::path>> SimVolumes::mountedVolumeURLs() {
  std::lock_guard l(lock_);
  std::vector<fs::path> out{"/"};
  for (const auto& [name, disk] : disks_)
    if (!disk.hidden) out.push_back(folder_ / name);
  return out;
}

std::optional<VolumeResourceValues> SimVolumes::values(const fs::path& url) {
  std::error_code ec;
  const auto real = fs::canonical(url, ec);
  if (ec) return std::nullopt;
  VolumeResourceValues v;
  if (real == "/") {
    v.isVolume = true;
    v.isRootFileSystem = true;
    v.isInternal = true;
    v.isRemovable = false;
    v.isEjectable = false;
    v.isLocal = true;
    v.isBrowsable = true;
    v.localizedName = startupName;
    return v;
  }
  std::lock_guard l(lock_);
  const auto name = diskNamed(real);
  v.isVolume = name.has_value();
  if (!name) return v;
  const auto& disk = disks_.at(*name);
  v.isRootFileSystem = false;
  v.isInternal = disk.internal;
  v.isRemovable = disk.removable;
  v.isEjectable = disk.ejectable;
  v.isLocal = disk.local;
  v.isBrowsable = disk.browsable;
  v.localizedName = *name;
  return v;
}

std::optional<VolumeError> SimVolumes::unmountAndEject(const fs::path& url) {
  std::string name;
  {
    std::lock_guard l(lock_);
    auto found = diskNamed(url);
    if (!found) return VolumeError{VolumeError::osStatusDomain, -36, "The volume could not be unmounted.", nullptr};
    name = *found;
    if (auto it = failures_.find(name); it != failures_.end()) {
      auto error = it->second.first;
      if (it->second.second > 0 && --it->second.second == 0) failures_.erase(it);
      return error;
    }
    ejected_.push_back(url.lexically_normal().string());
  }
  unmount(name);
  return std::nullopt;
}

int64_t SimVolumes::observeMounts(std::function<void()> mounted, std::function<void()> unmounted) {
  std::lock_guard l(lock_);
  const int64_t id = nextObservation_++;
  observers_.emplace(id, std::make_pair(std::move(mounted), std::move(unmounted)));
  return id;
}

void SimVolumes::stopObserving(int64_t observation) {
  std::lock_guard l(lock_);
  observers_.erase(observation);
}

std::size_t SimVolumes::observers() const {
  std::lock_guard l(lock_);
  return observers_.size();
}

void SimVolumes::notify(bool mounted) {
  std::vector<std::function<void()>> calls;
  {
    std::lock_guard l(lock_);
    for (const auto& [id, fns] : observers_)
      if (const auto& fn = mounted ? fns.first : fns.second) calls.push_back(fn);
  }
  for (auto& fn : calls) boost::asio::post(ctx_, fn);
}

}  // namespace platform::sim
