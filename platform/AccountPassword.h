#pragma once
// The check of a password against the current user's account, as the Mac's
// local directory does it. The host uses it before it keeps the unlock
// password, so that a mistyped password is never stored.
//
// Implementations never log, keep or echo the password; the check may block
// (the system may wait after a wrong password), so callers run it off their
// event thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct AccountPasswordCheck {
  enum class Kind { accepted, wrongPassword, unavailable };
  Kind kind = Kind::unavailable;
  // unavailable: the system's description of what went wrong (never the password).
  std::string message;

  static AccountPasswordCheck accepted() { return {Kind::accepted, {}}; }
  static AccountPasswordCheck wrong() { return {Kind::wrongPassword, {}}; }
  static AccountPasswordCheck unavailable(std::string message) { return {Kind::unavailable, std::move(message)}; }
};

class AccountPassword {
 public:
  virtual ~AccountPassword() = default;
  virtual AccountPasswordCheck check(std::string_view password) = 0;
};

// The account of the stand-in Mac and of tests: one password held in memory
// (none: every password is wrong), compared in constant time, with failures
// of the directory injected on demand.
class MemoryAccountPassword final : public AccountPassword {
 public:
  explicit MemoryAccountPassword(std::optional<std::string> password = std::nullopt);
  ~MemoryAccountPassword() override;

  AccountPasswordCheck check(std::string_view password) override;

  void setPassword(std::optional<std::string> password);
  // The next `times` checks answer `unavailable` with `message`.
  void failNext(std::string message, int times = 1);
  int checks() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> password_;
  std::string failure_;
  int failures_ = 0;
  int checks_ = 0;
};

// The account check of the machine the host runs on, through PAM; nothing
// when PAM is not built into this host.
std::shared_ptr<AccountPassword> systemAccountPassword();

}  // namespace platform
