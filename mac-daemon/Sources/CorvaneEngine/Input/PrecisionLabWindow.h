#pragma once
// The precision lab's window: a child process of the host (its own executable
// started with "--precision-lab") that shows one window, "Precision Zoom Lab",
// laid out like a chat app so that precision taps can be tried on known
// targets. The engine starts and ends children through this interface only;
// every call is made on the engine's main queue, where the implementation
// keeps its tables.
#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

namespace corvane {

class PrecisionLabWindow {
 public:
  static constexpr std::string_view title = "Precision Zoom Lab";
  static constexpr std::string_view argument = "--precision-lab";

  virtual ~PrecisionLabWindow() = default;
  // Starts a child and keeps it by process id; `onExit` is called with the pid
  // when it ends on its own (on any thread). 0 when it cannot be started.
  virtual int32_t spawn(std::function<void(int32_t pid)> onExit) = 0;
  // Forgets the child's window, clears its exit handler and terminates it.
  virtual void closeProcess(int32_t pid) = 0;
  // Closes the child that shows the window (`closeProcess`), or, when no child
  // owns it, a lab window of this process with that id.
  virtual void close(int64_t windowId) = 0;
  // Records the window the engine found for a child, replacing an earlier one.
  virtual void remember(int64_t windowId, int32_t process) = 0;
  // Process id → lab window id.
  virtual std::map<int32_t, int64_t> windowIds() const = 0;
  // Ends every child, those whose window was never found included (the host quits).
  virtual void closeAll() = 0;
};

}  // namespace corvane
