#pragma once
// The account password check through PAM: authenticates the given user with
// the service's auth stack, answering the stack's hidden prompt with the
// password. The system's own delay after a wrong password is kept; callers
// run the check away from their event thread.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/AccountPassword.h"

namespace platform {

class PamAccountPassword final : public AccountPassword {
 public:
  // The service whose stack checks the password; without a file of its own
  // in /etc/pam.d the system's "other" stack applies.
  static constexpr const char* defaultService = "vorn-unlock";

  // `confdir`: another folder of PAM service files (tests); none: the system's.
  PamAccountPassword(std::string user, std::string service = defaultService,
                     std::optional<std::filesystem::path> confdir = std::nullopt);

  AccountPasswordCheck check(std::string_view password) override;

  // The user this process runs as, from the password database.
  static std::optional<std::string> currentUser();

 private:
  std::string user_;
  std::string service_;
  std::optional<std::filesystem::path> confdir_;
};

}  // namespace platform
