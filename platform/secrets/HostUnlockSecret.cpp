#include "platform/HostUnlockSecret.h"

#include "CorvaneCore/Pairing/KeychainPurge.h"

namespace platform {

HostUnlockSecret::HostUnlockSecret(std::shared_ptr<SecretStore> store, std::shared_ptr<AccountPassword> account)
    : store_(std::move(store)), account_(std::move(account)) {}

std::optional<std::string> HostUnlockSecret::read() const {
  if (!store_) return std::nullopt;
  return store_->secret(service, account);
}

std::optional<HostUnlockSecret::Failure> HostUnlockSecret::store(std::string_view password) const {
  if (!account_) return Failure{Failure::Kind::directory, 0, "no account check on this Mac"};
  auto verdict = account_->check(password);
  switch (verdict.kind) {
    case AccountPasswordCheck::Kind::accepted: break;
    case AccountPasswordCheck::Kind::wrongPassword: return Failure{Failure::Kind::wrongPassword, 0, {}};
    case AccountPasswordCheck::Kind::unavailable: return Failure{Failure::Kind::directory, 0, verdict.message};
  }
  if (!store_) return Failure{Failure::Kind::keychain, SecretStore::ioError, {}};
  forgetEarlierItem();
  // Replaced in one step rather than deleted and added again: a write that
  // fails leaves the password kept before in place.
  auto status = store_->write(service, account, password);
  if (status != SecretStore::success) return Failure{Failure::Kind::keychain, status, {}};
  return std::nullopt;
}

std::optional<SecretStore::Status> HostUnlockSecret::clear() const {
  if (!store_) return std::nullopt;
  forgetEarlierItem();
  return corvane::KeychainPurge::run([&] { return store_->contains(service, account); },
                                     [&] {
                                       auto status = store_->remove(service, account);
                                       return status == SecretStore::itemNotFound ? SecretStore::success : status;
                                     });
}

void HostUnlockSecret::forgetEarlierItem() const {
  // Deleting what is not there changes nothing: only an item that is there is deleted.
  if (store_->contains(earlierService, account)) (void)store_->remove(earlierService, account);
}

bool HostUnlockSecret::isStored() const { return store_ && store_->contains(service, account); }

}  // namespace platform
