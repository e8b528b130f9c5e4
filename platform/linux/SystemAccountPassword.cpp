#include "platform/AccountPassword.h"

namespace platform {

// This host has no account check of its own yet: keeping the unlock password
// then fails with a clear reason instead of storing an unchecked password.
std::shared_ptr<AccountPassword> systemAccountPassword() { return nullptr; }

}  // namespace platform
