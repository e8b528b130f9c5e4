#include "CorvaneCore/Crypto.h"
#include "platform/AccountPassword.h"

namespace platform {

MemoryAccountPassword::MemoryAccountPassword(std::optional<std::string> password) : password_(std::move(password)) {}

MemoryAccountPassword::~MemoryAccountPassword() {
  if (password_) corvane::Crypto::wipe(*password_);
}

AccountPasswordCheck MemoryAccountPassword::check(std::string_view password) {
  std::lock_guard l(mutex_);
  ++checks_;
  if (failures_ > 0) {
    --failures_;
    return AccountPasswordCheck::unavailable(failure_);
  }
  if (password_ && !password.empty() && corvane::Crypto::constantTimeEquals(password, *password_))
    return AccountPasswordCheck::accepted();
  return AccountPasswordCheck::wrong();
}

void MemoryAccountPassword::setPassword(std::optional<std::string> password) {
  std::lock_guard l(mutex_);
  if (password_) corvane::Crypto::wipe(*password_);
  password_ = std::move(password);
}

void MemoryAccountPassword::failNext(std::string message, int times) {
  std::lock_guard l(mutex_);
  failure_ = std::move(message);
  failures_ = times;
}

int MemoryAccountPassword::checks() const {
  std::lock_guard l(mutex_);
  return checks_;
}

}  // namespace platform
