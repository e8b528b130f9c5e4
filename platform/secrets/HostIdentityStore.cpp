#include "platform/HostIdentityStore.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <algorithm>

#include "CorvaneCore/Crypto.h"

namespace platform {

int32_t systemRandom(std::span<uint8_t> out) {
  if (out.empty()) return 0;
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) == 1) return 0;
  const auto code = static_cast<int32_t>(ERR_get_error() & 0x7fffffff);
  return code != 0 ? code : -1;
}

std::string HostIdentityStore::Failure::description() const {
  if (kind == Kind::malformed) return "malformed";
  return "keychain(" + std::to_string(status) + ")";
}

HostIdentityStore::HostIdentityStore(std::shared_ptr<SecretStore> store, SecureRandom random)
    : store_(std::move(store)), random_(random ? std::move(random) : SecureRandom(systemRandom)) {}

HostIdentityStore::Result HostIdentityStore::loadOrCreate() const {
  if (!store_) return Failure{Failure::Kind::keychain, SecretStore::ioError};
  std::string held;
  const auto status = store_->read(service, account, held);
  if (status == SecretStore::success) {
    // A wrong-sized item is someone else's or damaged: reported, never replaced.
    if (held.size() != keyBytes) {
      corvane::Crypto::wipe(held);
      return Failure{Failure::Kind::malformed, 0};
    }
    Key key{};
    std::copy(held.begin(), held.end(), key.begin());
    corvane::Crypto::wipe(held);
    return key;
  }
  if (status != SecretStore::itemNotFound) return Failure{Failure::Kind::keychain, status};

  Key key{};
  if (auto drawn = random_(key); drawn != 0) return Failure{Failure::Kind::keychain, drawn};
  std::string secret(reinterpret_cast<const char*>(key.data()), key.size());
  const auto added = store_->write(service, account, secret);
  corvane::Crypto::wipe(secret);
  if (added != SecretStore::success) return Failure{Failure::Kind::keychain, added};
  return key;
}

}  // namespace platform
