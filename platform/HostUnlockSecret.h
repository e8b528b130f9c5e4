#pragma once
// The Mac-unlock password's keychain item: read it for an unlock, verify and
// keep a new one, clear it, and tell whether one is kept without reading it.
//
// The password is checked against the account before anything is written, and
// a new password replaces the kept one in one step: when checking or writing
// fails, the password kept before is still there. Nothing here logs.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/AccountPassword.h"
#include "platform/SecretStore.h"

namespace platform {

class HostUnlockSecret {
 public:
  static constexpr std::string_view service = "com.qorm.vorn.host.unlock.v2";
  static constexpr std::string_view account = "login";
  // Where an earlier host kept the password; only ever removed.
  static constexpr std::string_view earlierService = "com.qorm.vorn.host.unlock";

  struct Failure {
    enum class Kind { wrongPassword, keptByAnotherCopy, keychain, directory };
    Kind kind = Kind::keychain;
    SecretStore::Status status = 0;  // keptByAnotherCopy, keychain
    std::string message;             // directory
    friend bool operator==(const Failure&, const Failure&) = default;
  };

  HostUnlockSecret(std::shared_ptr<SecretStore> store, std::shared_ptr<AccountPassword> account);

  // The kept password, or nothing when there is none (or it cannot be read).
  std::optional<std::string> read() const;
  // Verifies the password with the account, then keeps it. Nothing on success.
  std::optional<Failure> store(std::string_view password) const;
  // Removes the item until it is gone; nothing when cleared, else the status.
  std::optional<SecretStore::Status> clear() const;
  // Whether an item is kept; only its name is looked up.
  bool isStored() const;

 private:
  void forgetEarlierItem() const;
  std::shared_ptr<SecretStore> store_;
  std::shared_ptr<AccountPassword> account_;
};

}  // namespace platform
