#pragma once
// What the stand-in Terminal app does with a ".command" file it is asked to open: it runs the
// file under a pseudo-terminal of 80 by 24 cells, as the Mac's Terminal runs it in a new
// window, and drains its output. The runs end with the Terminal app or with the stand-in Mac.
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::sim {

class SimTerminalRuns {
 public:
  static constexpr const char* bundleIdentifier = "com.apple.Terminal";

  ~SimTerminalRuns();

  // Starts the file; its process id, or nothing (with the error's text) when it cannot start.
  std::optional<pid_t> run(const std::string& file, std::string* error = nullptr);
  // Ends every run still going and waits until it has ended.
  void endAll();
  // The process ids of the runs that have not ended.
  std::vector<pid_t> live();

 private:
  struct Child {
    pid_t pid = 0;
    int master = -1;
    bool reaped = false;  // under the lock
    std::thread reader;
  };
  std::mutex mutex_;
  std::vector<std::unique_ptr<Child>> children_;
};

}  // namespace platform::sim
