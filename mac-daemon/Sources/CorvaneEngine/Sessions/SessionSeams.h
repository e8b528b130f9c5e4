#pragma once
// What the session components reach: the Mac-unlock password's keeping and
// the owner's Tailscale status for the session paths.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class HostUnlockSecret;
}  // namespace platform

namespace corvane {

struct SessionSeams {
  // The Mac-unlock password's keychain item; none: no password can be kept.
  std::shared_ptr<platform::HostUnlockSecret> unlockSecret;
  // Where failed password checks are kept across restarts; none: in memory only.
  std::optional<std::filesystem::path> unlockAttemptsFile;
  // The owner's Tailscale status as its tool prints it, for the session
  // paths (it may block; it runs on the engine's `runBlocking`); unset: the
  // tool of the Debian package.
  std::function<std::optional<std::string>()> tailscaleStatus;
};

}  // namespace corvane
