#include "CorvaneCore/Crypto.h"
#include "platform/AccountPassword.h"

namespace platform {

namespace {
void wipe(std::string& s) {
  s.resize(s.capacity());
  volatile char* p = s.data();
  for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}
}  // namespace

MemoryAccountPassword::MemoryAccountPassword(std::optional<std::string> password) : password_(std::move(password)) {}

MemoryAccountPassword::~MemoryAccountPassword() {
  if (password_) wipe(*password_);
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
  if (password_) wipe(*password_);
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
