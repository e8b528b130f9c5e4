#pragma once
// tethra's own check of its owner. The command line has no biometry, so the
// biometric evaluation that guards the assistant's free mode asks for the
// account's password on the controlling terminal, through the same check as
// the owner's confirmation by any means: the owner at the keyboard can grant
// it, and a run without a terminal cannot. The device reports no biometry,
// so a refusal names "your passcode".
#include <filesystem>
#include <memory>

#include "TethraKit/Owner/OwnerAuth.h"

namespace tethra::cli {

std::shared_ptr<OwnerAuth> makeTethraOwnerAuth(std::shared_ptr<platform::AccountPassword> account,
                                               std::filesystem::path terminal = "/dev/tty");

// Installs tethra's check as the process's OwnerAuth (once, before anything asks).
void installTethraOwnerAuth();

}  // namespace tethra::cli
