#include "CorvaneApp/Cloud/CloudAccess.h"

#include "CorvaneCore/Cloud/VornCloud.h"
#include "CorvaneCore/Net/HttpsClient.h"
#include "CorvaneEngine/Cloud/VornCloudCredential.h"
#include "platform/SecretStore.h"

namespace corvane {

std::optional<std::string> CloudAccess::currentToken() const {
  if (!token) return std::nullopt;
  auto stored = token();
  if (!stored || stored->empty()) return std::nullopt;
  return stored;
}

std::string CloudAccess::base() const { return baseURL ? baseURL() : VornCloud::defaultURL(); }

std::optional<VornCloudClient> CloudAccess::client() const {
  auto stored = currentToken();
  if (!stored) return std::nullopt;
  return client(std::move(*stored));
}

VornCloudClient CloudAccess::client(std::string stored) const {
  return VornCloudClient(base(), std::move(stored), session ? session : HttpsClient::shared());
}

CloudAccess CloudAccess::keychain(std::filesystem::path keychainFolder, std::shared_ptr<HttpsSession> session) {
  CloudAccess access;
  access.token = [folder = std::move(keychainFolder)]() -> std::optional<std::string> {
    auto store = platform::openFileSecretStore(folder);
    if (!store) return std::nullopt;
    return VornCloudCredential::read(*store);
  };
  access.session = std::move(session);
  return access;
}

}  // namespace corvane
