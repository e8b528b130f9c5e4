#pragma once
// What the terminal reaches on the Mac: its tmux server and its windows.
#include <memory>

namespace corvane {

class TerminalWindowOpening;
class TmuxRunning;

struct TerminalSeams {
  // The terminal's tmux server and its windows on the Mac, given only to replace the real
  // ones; unset: the tmux shipped in the application package (the engine's `appBundle`,
  // none: the running program's package).
  std::shared_ptr<TmuxRunning> terminalTmux;
  std::shared_ptr<TerminalWindowOpening> terminalWindow;
};

}  // namespace corvane
