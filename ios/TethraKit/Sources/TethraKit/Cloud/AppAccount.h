#pragma once
// The device's account with the cloud service and the widget credential the
// Mac grants, both items of the platform's secret store. The kit reads them
// from one store for the whole process: the owner's keychain folder unless
// another store is installed (tests install an in-memory one).
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
  friend bool operator==(const AppAccount&, const AppAccount&) = default;
};

namespace KeychainAppAccountStore {
inline constexpr std::string_view service = "com.qorm.vorn.account";
inline constexpr std::string_view account = "app";
// The stored account; nothing when none is stored or it does not decode.
std::optional<AppAccount> read();
bool write(const AppAccount& value);
}  // namespace KeychainAppAccountStore

// What the device's widgets reach the cloud service with.
struct WidgetCredential {
  std::string token;
  std::string cloud;
  friend bool operator==(const WidgetCredential&, const WidgetCredential&) = default;
};

// The shared vault of the widget extension (its push token is in PushTokenStore.h).
namespace WidgetVault {
inline constexpr std::string_view service = "com.qorm.vorn.widget";
inline constexpr std::string_view credentialItem = "credential";
inline constexpr std::string_view renewalItem = "renewal";
// Nothing when the item is missing or does not decode.
std::optional<WidgetCredential> credential();
void setCredential(const std::optional<WidgetCredential>& value);
// True while its item exists; writing false removes the item.
bool needsRenewal();
void setNeedsRenewal(bool value);
}  // namespace WidgetVault

}  // namespace tethra
