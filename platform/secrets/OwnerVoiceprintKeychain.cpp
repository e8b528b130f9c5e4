#include "platform/OwnerVoiceprintKeychain.h"

namespace platform {

OwnerVoiceprintKeychain::OwnerVoiceprintKeychain(std::shared_ptr<SecretStore> store,
                                                 std::shared_ptr<UserDefaults> defaults)
    : store_(std::move(store)), defaults_(std::move(defaults)) {}

std::optional<std::string> OwnerVoiceprintKeychain::data(const corvane::OwnerVoiceprint& print) {
  return print.data();
}

std::optional<corvane::OwnerVoiceprint> OwnerVoiceprintKeychain::fromData(std::string_view bytes) {
  return corvane::OwnerVoiceprint::fromData(bytes);
}

std::optional<corvane::OwnerVoiceprint> OwnerVoiceprintKeychain::load() const {
  if (!store_) return std::nullopt;
  auto bytes = store_->secret(service, account);
  if (!bytes) return std::nullopt;
  return fromData(*bytes);
}

bool OwnerVoiceprintKeychain::save(const corvane::OwnerVoiceprint& print) {
  auto bytes = print.data();
  return store_ && bytes && store_->write(service, account, *bytes) == SecretStore::success;
}

void OwnerVoiceprintKeychain::remove() {
  if (store_) store_->remove(service, account);
}

std::optional<std::string> OwnerVoiceprintKeychain::erasedId() const {
  return defaults_ ? defaults_->text(erasedIdKey) : std::nullopt;
}

void OwnerVoiceprintKeychain::setErasedId(std::optional<std::string> id) {
  if (!defaults_) return;
  if (id)
    defaults_->set(erasedIdKey, StoredValue(std::move(*id)));
  else
    defaults_->remove(erasedIdKey);
}

}  // namespace platform
