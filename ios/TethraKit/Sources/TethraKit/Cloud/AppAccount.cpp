#include "TethraKit/Cloud/AppAccount.h"

#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>

#include "CorvaneCore/JsonRead.h"

namespace tethra {

// The kit and the widget vault read one store: the vault keeps the slot, as
// the widgets' own library holds no part of the kit.
std::shared_ptr<platform::SecretStore> KitSecrets::shared() { return WidgetVault::store(); }

void KitSecrets::install(std::shared_ptr<platform::SecretStore> store) { WidgetVault::install(std::move(store)); }

std::optional<AppAccount> KeychainAppAccountStore::read() {
  auto secret = KitSecrets::shared()->secret(service, account);
  if (!secret) return std::nullopt;
  auto object = corvane::jr::parseObject(*secret);
  if (!object) return std::nullopt;
  auto token = corvane::jr::text(*object, "token");
  auto cloud = corvane::jr::text(*object, "cloud");
  // A cloud address that is no absolute URL makes the whole record unreadable.
  if (!token || !cloud || !boost::urls::parse_absolute_uri(*cloud)) return std::nullopt;
  return AppAccount{std::string(*token), std::string(*cloud)};
}

std::optional<AppAccount> AppAccount::stored() { return KeychainAppAccountStore::read(); }

bool KeychainAppAccountStore::write(const AppAccount& value) {
  auto text = boost::json::serialize(boost::json::object{{"token", value.token}, {"cloud", value.cloud}});
  return KitSecrets::shared()->write(service, account, text) == platform::SecretStore::success;
}

bool KeychainAppAccountStore::remove() {
  const auto status = KitSecrets::shared()->remove(service, account);
  return status == platform::SecretStore::success || status == platform::SecretStore::itemNotFound;
}

}  // namespace tethra
