#include "TethraKit/Cloud/AppAccount.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <mutex>

#include "TethraKit/Client/HostMessageRead.h"

namespace tethra {

namespace {

struct SecretsSlot {
  std::mutex lock;
  std::shared_ptr<platform::SecretStore> store;
  static SecretsSlot& shared() {
    static SecretsSlot slot;
    return slot;
  }
};

// {"token", "cloud"} with both texts, else nothing.
std::optional<std::pair<std::string, std::string>> tokenAndCloud(std::string_view service, std::string_view item) {
  auto secret = KitSecrets::shared()->secret(service, item);
  if (!secret) return std::nullopt;
  boost::system::error_code ec;
  auto parsed = boost::json::parse(*secret, ec);
  if (ec || !parsed.is_object()) return std::nullopt;
  auto token = hm::textAt(parsed.get_object(), "token");
  auto cloud = hm::textAt(parsed.get_object(), "cloud");
  if (!token || !cloud) return std::nullopt;
  return std::pair{std::move(*token), std::move(*cloud)};
}

bool writeTokenAndCloud(std::string_view service, std::string_view item, const std::string& token,
                        const std::string& cloud) {
  auto text = boost::json::serialize(boost::json::object{{"token", token}, {"cloud", cloud}});
  return KitSecrets::shared()->write(service, item, text) == platform::SecretStore::success;
}

}  // namespace

std::shared_ptr<platform::SecretStore> KitSecrets::shared() {
  auto& slot = SecretsSlot::shared();
  std::lock_guard guard(slot.lock);
  if (!slot.store) slot.store = platform::openFileSecretStore(platform::secretsFolder());
  return slot.store;
}

void KitSecrets::install(std::shared_ptr<platform::SecretStore> store) {
  auto& slot = SecretsSlot::shared();
  std::lock_guard guard(slot.lock);
  slot.store = std::move(store);
}

std::optional<AppAccount> KeychainAppAccountStore::read() {
  auto read = tokenAndCloud(service, account);
  if (!read) return std::nullopt;
  return AppAccount{std::move(read->first), std::move(read->second)};
}

bool KeychainAppAccountStore::write(const AppAccount& value) {
  return writeTokenAndCloud(service, account, value.token, value.cloud);
}

std::optional<WidgetCredential> WidgetVault::credential() {
  auto read = tokenAndCloud(service, credentialItem);
  if (!read) return std::nullopt;
  return WidgetCredential{std::move(read->first), std::move(read->second)};
}

void WidgetVault::setCredential(const std::optional<WidgetCredential>& value) {
  if (!value) {
    KitSecrets::shared()->remove(service, credentialItem);
    return;
  }
  writeTokenAndCloud(service, credentialItem, value->token, value->cloud);
}

bool WidgetVault::needsRenewal() { return KitSecrets::shared()->contains(service, renewalItem); }

void WidgetVault::setNeedsRenewal(bool value) {
  if (value) KitSecrets::shared()->write(service, renewalItem, "1");
  else KitSecrets::shared()->remove(service, renewalItem);
}

}  // namespace tethra
