#include "CorvaneApp/HostInstance.h"

#include "CorvaneApp/LaunchPlan.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Files.h"
#include "CorvaneCore/Hex.h"

#include <sys/un.h>

#include <cstdlib>

namespace corvane {

std::filesystem::path HostInstance::defaultFolder() { return Paths::applicationSupport(); }

std::filesystem::path HostInstance::noticePath(const std::filesystem::path& folder) {
  std::filesystem::path beside = folder / noticeName;
  if (beside.native().size() < sizeof(sockaddr_un{}.sun_path)) return beside;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/') return beside;  // too long: listening fails and says so
  auto digest = Crypto::sha256(Crypto::view(folder.native()));
  return std::filesystem::path(runtime) /
         ("vorn-" + Hex::encode(std::span<const uint8_t>(digest.data(), 8)) + ".notices");
}

std::optional<HostInstance> HostInstance::claim(const std::filesystem::path& folder) {
  auto lock = platform::InstanceLock::tryAcquire(folder / lockName);
  if (!lock) return std::nullopt;
  return HostInstance(std::move(*lock), folder);
}

bool HostInstance::ask(const std::filesystem::path& folder, std::string_view notice) {
  return platform::postNotice(noticePath(folder), std::string(notice));
}

std::unique_ptr<platform::NoticeListener> HostInstance::listen(Requests requests) const {
  return platform::NoticeListener::start(noticePath(folder_), [requests = std::move(requests)](const std::string& name) {
    if (name == LaunchPlan::openDashboardNotice) {
      if (requests.openDashboard) requests.openDashboard();
    } else if (name == LaunchPlan::checkUpdatesNotice) {
      if (requests.checkUpdates) requests.checkUpdates();
    }
  });
}

}  // namespace corvane
