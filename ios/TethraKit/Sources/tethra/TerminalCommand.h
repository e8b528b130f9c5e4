#pragma once
// tethra terminal [SESSION]: one of the Mac's terminal sessions in this
// terminal. The local tty, in raw mode, is the session's view: output is
// written through, keys go to the shell, and a window resize resizes the
// session. Ctrl-] closes the tab and leaves the shell running on the Mac.
// A Mac whose terminal is off but may be turned on from a device is asked to
// turn it on after the owner's yes (on the terminal, or --yes).
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "DriveCommands.h"

namespace tethra::cli {

// Follows the two modes a program switches through its output, DEC private
// mode 1 (application cursor keys) and 2004 (bracketed paste), also when a
// sequence is split across chunks.
class TerminalModeScanner {
 public:
  void scan(std::span<const uint8_t> bytes);
  bool applicationCursor() const { return applicationCursor_; }
  bool bracketedPaste() const { return bracketedPaste_; }

 private:
  enum class State { ground, escape, csi, privateCsi, ignore };
  void finish(uint8_t final);
  State state_ = State::ground;
  std::vector<int64_t> params_;
  int64_t current_ = 0;
  bool applicationCursor_ = false;
  bool bracketedPaste_ = false;
};

const char* terminalUsage();
// Runs `args` when it is the terminal command; nothing otherwise.
std::optional<int> runTerminalCommand(const std::vector<std::string>& args,
                                      const std::function<std::optional<DriveSession>()>& open);

}  // namespace tethra::cli
