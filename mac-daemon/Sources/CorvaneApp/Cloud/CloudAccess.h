#pragma once
// How the host's relays reach the cloud service: the owner's account token as
// the keychain holds it now (asked at every request, so a token stored later
// is used at once), the service's configured address and the host's HTTPS
// session, which verifies the service's certificate.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CorvaneCore/Cloud/VornCloudClient.h"

namespace corvane {

class HttpsSession;

struct CloudAccess {
  // The stored account token, or nothing.
  std::function<std::optional<std::string>()> token;
  // The service's base address; unset: the outside-services setting.
  std::function<std::string()> baseURL;
  // Unset: the host's shared session.
  std::shared_ptr<HttpsSession> session;

  std::optional<std::string> currentToken() const;
  std::string base() const;
  // A client with the stored token; nothing without one.
  std::optional<VornCloudClient> client() const;
  VornCloudClient client(std::string token) const;

  // The keychain in `keychainFolder` (the host folder's "Keychain").
  static CloudAccess keychain(std::filesystem::path keychainFolder, std::shared_ptr<HttpsSession> session = nullptr);
};

}  // namespace corvane
