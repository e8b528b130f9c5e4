#include "CorvaneEngine/Desk/VolumeEject.h"

#include <iterator>

#include "CorvaneCore/GlobalQueue.h"
#include "CorvaneEngine/Folders/FolderPolicy.h"

namespace corvane {

namespace fs = std::filesystem;

namespace VolumeEject {

FolderOutcome volume(std::string_view path, const fs::path& volumes, const fs::path& home, const FactsReader& facts) {
  const auto refuse = [](std::string_view text) { return FolderOutcome(FolderError(std::string(text))); };
  if (!path.starts_with('/')) return refuse(notADisk);
  // Links followed: the volumes folder's link to the startup disk becomes "/".
  const auto url = FolderPolicy::resolved(fs::path(path));
  const auto parts = [](const fs::path& p) {
    std::size_t n = 0;
    for (const auto& c : p)
      if (!c.empty() && c != "/") ++n;
    return n;
  };
  if (parts(url) < 1) return refuse(startupDisk);
  if (parts(url) != parts(volumes) + 1 || !FolderPolicy::isInside(url, volumes, true)) return refuse(notADisk);
  const auto known = facts ? facts(url) : std::nullopt;
  if (!known || !known->isVolume) return refuse(notADisk);
  if (known->isRootFileSystem) return refuse(startupDisk);
  if (!known->canEject()) return refuse(notEjectable);
  if (FolderPolicy::isInside(FolderPolicy::resolved(home), url, true)) return refuse(holdsHome);
  return FolderOutcome(url);
}

bool isBusy(const platform::VolumeError& error) {
  using E = platform::VolumeError;
  if (error.domain == E::osStatusDomain && error.code == -47) return true;
  if (error.domain == E::posixDomain && error.code == 16) return true;
  if (error.code == -119930878) return true;
  return error.underlying && isBusy(*error.underlying);
}

std::string_view message(const platform::VolumeError& error) { return isBusy(error) ? inUse : failed; }

}  // namespace VolumeEject

WorkspaceVolumes::WorkspaceVolumes(std::shared_ptr<platform::MountedVolumes> volumes, Deadline::Runner runBlocking)
    // The eject answers a person who asked for it: its thread works at the user-initiated level.
    : volumes_(std::move(volumes)),
      runBlocking_(GlobalQueue::atLevel(std::move(runBlocking), QueuePriority::userInitiated)) {}

std::optional<VolumeFacts> WorkspaceVolumes::facts(const fs::path& url) {
  if (!volumes_) return std::nullopt;
  const auto v = volumes_->values(url);
  if (!v) return std::nullopt;
  VolumeFacts f;
  f.isVolume = v->isVolume.value_or(false);
  f.isRootFileSystem = v->isRootFileSystem.value_or(false);
  f.isInternal = v->isInternal.value_or(false);
  f.isRemovable = v->isRemovable.value_or(false);
  f.isEjectable = v->isEjectable.value_or(false);
  f.isLocal = v->isLocal.value_or(true);
  return f;
}

boost::asio::awaitable<std::optional<platform::VolumeError>> WorkspaceVolumes::eject(fs::path url) {
  using Outcome = std::optional<platform::VolumeError>;
  if (!volumes_) co_return Outcome(platform::VolumeError{"", 0, "no disks", nullptr});
  // The eject has no time limit of its own: it waits for the system's answer.
  auto call = std::make_shared<Deadline::detail::Call<Outcome>>();
  auto volumes = volumes_;
  auto job = [call, volumes, url] { call->once(volumes->unmountAndEject(url)); };
  if (runBlocking_)
    runBlocking_(std::move(job));
  else
    job();
  auto result = co_await Deadline::detail::wait<Outcome>(call);
  co_return result.value();
}

int64_t WorkspaceVolumes::watchMounts(std::function<void()> onChange) {
  if (!volumes_) return 0;
  return volumes_->observeMounts(onChange, onChange);
}

void WorkspaceVolumes::unwatchMounts(int64_t watch) {
  if (volumes_ && watch != 0) volumes_->stopObserving(watch);
}

}  // namespace corvane
