#pragma once
// Keeping the Mac-unlock password a device hands over: who may hand it over,
// the limit on wrong passwords, one check at a time, the check against the
// Mac account and the keychain, the answer, and the device becoming an
// allowed unlocker by itself.
//
// The limit survives restarts: recent failures are kept in a small file, so
// restarting the host does not open a fresh round of guesses at the account
// password. The password itself is never logged, never answered, and wiped
// from memory once the check is done.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Pairing/Unlock.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "platform/HostUnlockSecret.h"

namespace corvane {

class LockState;

class UnlockSecret : public std::enable_shared_from_this<UnlockSecret> {
 public:
  using Failure = platform::HostUnlockSecret::Failure;
  // Verifies and keeps a password: nothing on success. An exception counts as
  // a failure of another kind.
  using Store = std::function<std::optional<Failure>(std::string_view password)>;

  // Where recent failures are kept between runs, as calendar instants.
  struct AttemptsFile {
    std::function<std::vector<HostClock::WallTime>()> load;
    std::function<void(const std::vector<HostClock::WallTime>&)> save;

    // A JSON file, written whole and owner-only; an unreadable file reads as no failures.
    static AttemptsFile at(std::filesystem::path path);
    static std::filesystem::path defaultPath();  // Application Support "Vorn/unlock-attempts.json"
  };

  struct Services {
    Store store;                                   // required
    std::function<UnlockGrants()> grants;          // unset: no grants
    std::shared_ptr<LockState> lockState;          // announced after a password is kept
    AttemptsFile attempts;                         // unset: kept in memory only
    // Runs the check away from the engine's threads (it may block); unset: a thread of its own, one the
    // end of the engine's io_context waits for.
    std::function<void(std::function<void()>)> runBlocking;
  };

  // Serves `unlockSecretSet`.
  static std::shared_ptr<UnlockSecret> make(EngineCore& core, Services services);
  UnlockSecret(EngineCore& core, Services services);

  void setUnlockSecret(std::string_view id, std::string_view password, ViewerId viewer);
  static std::pair<std::optional<UnlockSecretError>, std::optional<std::string>> storeUnlockSecret(
      std::string_view password, const Store& store);
  std::optional<UnlockGrant> selfGrant(ViewerId viewer, const std::string& who);

  UnlockSecretAttempts attempts() const { return attempts_.get(); }
  bool storing() const { return storing_.get(); }

 private:
  void finishUnlockSecret(const std::string& id, std::optional<UnlockSecretError> error,
                          const std::optional<std::string>& detail, const std::string& who, ViewerId viewer);
  void answer(ViewerId viewer, std::string_view id, std::optional<UnlockSecretError> error,
              std::optional<int64_t> retryIn);
  void saveAttempts(const UnlockSecretAttempts& attempts) const;

  EngineCore& core_;
  const Services services_;
  Box<UnlockSecretAttempts> attempts_;
  Box<bool> storing_{false};
};

}  // namespace corvane
