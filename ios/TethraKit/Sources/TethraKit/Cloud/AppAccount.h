#pragma once
// The device's account with the cloud service, an item of the platform's
// secret store. The kit reads its secrets from one store for the whole
// process: the owner's keychain folder unless another store is installed
// (tests install an in-memory one). It is the widget vault's store too, where
// the credential the Mac grants for widgets lives.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "VornTurnActivity/WidgetVault.h"
#include "platform/SecretStore.h"

namespace tethra {

namespace KitSecrets {
std::shared_ptr<platform::SecretStore> shared();
void install(std::shared_ptr<platform::SecretStore> store);
}  // namespace KitSecrets

// The device's account: its token and the cloud service it belongs to.
struct AppAccount {
  std::string token;
  std::string cloud;
  // The account kept in the keychain, as `KeychainAppAccountStore::read` gives it.
  static std::optional<AppAccount> stored();
  friend bool operator==(const AppAccount&, const AppAccount&) = default;
};

namespace KeychainAppAccountStore {
inline constexpr std::string_view service = "com.qorm.vorn.account";
inline constexpr std::string_view account = "app";
// The stored account; nothing when none is stored or it does not decode.
std::optional<AppAccount> read();
// The writer's side, at sign-in and when the account is gone: whether the item is kept (or gone).
bool write(const AppAccount& value);
bool remove();
}  // namespace KeychainAppAccountStore

}  // namespace tethra
