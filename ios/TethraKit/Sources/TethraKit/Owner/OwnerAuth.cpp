#include "TethraKit/Owner/OwnerAuth.h"

#include <fcntl.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <mutex>
#include <utility>

#include "TethraKit/Owner/Biometry.h"

namespace tethra {

namespace {

struct InstalledAuth {
  std::mutex mutex;
  std::shared_ptr<OwnerAuth> auth;
};

InstalledAuth& installedAuth() {
  static InstalledAuth* one = new InstalledAuth;  // never destroyed: a detached probe may still read it at exit
  return *one;
}

// The longest password read from the terminal; the rest of a longer line is dropped.
constexpr std::size_t terminalPasswordBytes = 1024;

class TerminalOwnerAuth final : public OwnerAuth {
 public:
  TerminalOwnerAuth(std::shared_ptr<platform::AccountPassword> account, std::filesystem::path terminal)
      : account_(std::move(account)), terminal_(std::move(terminal)) {}

  std::optional<Biometry> biometry() override { return std::nullopt; }

  Outcome evaluate(Policy policy, const std::string& reason) override {
    if (policy == Policy::biometricsOnly) return {false, noBiometryCode, "this machine has no biometry"};
    if (!account_) return {false, noPasscodeCode, "no account check on this machine"};
    std::lock_guard lock(mutex_);  // one question on the terminal at a time
    int fd = ::open(terminal_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {false, notInteractiveCode, "no terminal to ask on"};
    termios before{};
    if (::tcgetattr(fd, &before) != 0) {
      ::close(fd);
      return {false, notInteractiveCode, "no terminal to ask on"};
    }
    termios quiet = before;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    if (::tcsetattr(fd, TCSAFLUSH, &quiet) != 0) {
      ::close(fd);
      return {false, notInteractiveCode, "the terminal's echo could not be turned off"};
    }
    // Asked only once echo is off (turning it off drops what was typed ahead). A wrong password is
    // said so and asked again; an empty line or the end of input ends the question unconfirmed.
    writeAll(fd, reason + "\nPassword: ");
    Outcome outcome{false, failedCode, {}};
    for (;;) {
      auto password = readLine(fd);
      if (!password || password->empty()) {
        if (password) wipe(*password);
        outcome = {false, cancelledCode, "no password was typed"};
        break;
      }
      auto check = account_->check(*password);
      wipe(*password);
      if (check.kind == platform::AccountPasswordCheck::Kind::wrongPassword) {
        writeAll(fd, std::string(wrongPasscodeText) + "\nPassword: ");
        continue;
      }
      outcome = check.kind == platform::AccountPasswordCheck::Kind::accepted ? Outcome{true, 0, {}}
                                                                              : Outcome{false, failedCode, check.message};
      break;
    }
    ::tcsetattr(fd, TCSAFLUSH, &before);
    ::close(fd);
    return outcome;
  }

 private:
  static void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
      auto n = ::write(fd, text.data(), text.size());
      if (n <= 0) return;
      text.remove_prefix(std::size_t(n));
    }
  }
  static void wipe(std::string& s) {
    explicit_bzero(s.data(), s.size());
    s.clear();
  }
  // One line without its line feed; nothing at the end of input before any line feed.
  static std::optional<std::string> readLine(int fd) {
    std::string line;
    line.reserve(terminalPasswordBytes);
    char c = 0;
    for (;;) {
      auto n = ::read(fd, &c, 1);
      if (n <= 0) {
        wipe(line);
        return std::nullopt;
      }
      if (c == '\n' || c == '\r') return line;
      if (line.size() < terminalPasswordBytes) line.push_back(c);
    }
  }

  std::shared_ptr<platform::AccountPassword> account_;
  std::filesystem::path terminal_;
  std::mutex mutex_;
};

}  // namespace

bool OwnerAuth::install(std::shared_ptr<OwnerAuth> auth) {
  auto& one = installedAuth();
  std::lock_guard lock(one.mutex);
  if (one.auth || !auth) return false;
  one.auth = std::move(auth);
  return true;
}

std::shared_ptr<OwnerAuth> OwnerAuth::current() {
  auto& one = installedAuth();
  std::lock_guard lock(one.mutex);
  if (!one.auth) one.auth = makeTerminalOwnerAuth(platform::systemAccountPassword());
  return one.auth;
}

std::shared_ptr<OwnerAuth> makeTerminalOwnerAuth(std::shared_ptr<platform::AccountPassword> account,
                                                 std::filesystem::path terminal) {
  return std::make_shared<TerminalOwnerAuth>(std::move(account), std::move(terminal));
}

}  // namespace tethra
