#pragma once
// The device's own check of its owner: the biometry it has and one evaluation
// at a time, biometric only or by any means the device offers. The platform's
// one implementation is installed once per process; tests install a scripted
// one. Nothing here approves by itself: every yes comes from the owner.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/AccountPassword.h"

namespace tethra {

struct Biometry;

class OwnerAuth {
 public:
  enum class Policy { biometricsOnly, anyMeans };
  struct Outcome {
    bool approved = false;
    int64_t code = 0;          // the system's error code when not approved
    std::string description;   // the system's description of that error
  };
  // The error codes the platforms share (the device's authentication framework's values).
  static constexpr int64_t failedCode = -1;
  static constexpr int64_t cancelledCode = -2;
  static constexpr int64_t noPasscodeCode = -5;
  static constexpr int64_t noBiometryCode = -6;
  static constexpr int64_t notInteractiveCode = -1004;
  // What a window or terminal that asks for the passcode says of a wrong one, before the next try.
  static constexpr const char* wrongPasscodeText = "Wrong passcode. Try again.";

  virtual ~OwnerAuth() = default;
  // The biometry the device can evaluate now, or none.
  virtual std::optional<Biometry> biometry() = 0;
  // One evaluation with the reason shown to the owner; blocks until the owner
  // answers, so callers run it off their main strand. A biometric-only
  // evaluation offers no password button.
  virtual Outcome evaluate(Policy policy, const std::string& reason) = 0;

  // Installs the process's implementation; false (and nothing changes) once
  // one was installed or the default was already taken into use.
  static bool install(std::shared_ptr<OwnerAuth> auth);
  // The installed implementation, else the platform's default from then on.
  static std::shared_ptr<OwnerAuth> current();
};

// Linux: no biometry; the owner is the account running the program, asked for
// its password with echo off on the controlling terminal and checked through
// the system's account check; a wrong one is said so and asked again, until
// the right one or an empty line. Without a terminal, or without an account
// check, it refuses.
std::shared_ptr<OwnerAuth> makeTerminalOwnerAuth(std::shared_ptr<platform::AccountPassword> account,
                                                 std::filesystem::path terminal = "/dev/tty");

}  // namespace tethra
