#pragma once
// One running copy of the host per user. The copy that claims the instance
// lock is the host; a later copy asks it, through an owner-only local notice,
// to open its dashboard or to check for updates, and exits. The claim lasts as
// long as the value lives (the kernel drops it however the process ends).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/linux/InstanceLock.h"
#include "platform/linux/Notices.h"

namespace corvane {

class HostInstance {
 public:
  static constexpr std::string_view lockName = "host.lock";
  static constexpr std::string_view noticeName = "host.notices";

  // The host's folder ($HOME/Library/Application Support/Vorn).
  static std::filesystem::path defaultFolder();

  // Where the running copy listens: beside the lock, or, when that path is too
  // long for a local socket, in the user's runtime folder ($XDG_RUNTIME_DIR,
  // owner-only) under a name derived from the host's folder.
  static std::filesystem::path noticePath(const std::filesystem::path& folder);

  // This copy becomes the running host, or nothing when another copy holds the claim.
  static std::optional<HostInstance> claim(const std::filesystem::path& folder);
  // Hands one request to the running copy; false when none listens (the request is lost).
  static bool ask(const std::filesystem::path& folder, std::string_view notice);

  struct Requests {
    std::function<void()> openDashboard;
    std::function<void()> checkUpdates;
  };
  // Serves the requests of later copies until the listener is dropped. Only the
  // two known notices are acted on; the handlers run on the listener's thread,
  // so they hand the work to the main thread themselves. Nothing when the
  // notice socket cannot be opened.
  std::unique_ptr<platform::NoticeListener> listen(Requests requests) const;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  HostInstance(platform::InstanceLock lock, std::filesystem::path folder)
      : lock_(std::move(lock)), folder_(std::move(folder)) {}
  platform::InstanceLock lock_;
  std::filesystem::path folder_;
};

}  // namespace corvane
