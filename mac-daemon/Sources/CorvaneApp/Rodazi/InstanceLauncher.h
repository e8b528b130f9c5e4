#pragma once
// Runs one command of the assistant's instance through its tool launcher
// under bash: standard input on the null device, standard output and error in
// one pipe in the order written, the host's own settings kept out of the
// child's environment and the output capped. The time limit is a time-out
// item of its own, on a queue of default priority: when it fires while the
// launcher still runs, the process group is asked to terminate, and killed a
// second later. Blocks until the launcher has ended; never on the main queue.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace platform {
class ProcessRunner;
}

namespace corvane {

struct InstanceLauncher {
  static constexpr const char* shell = "/bin/bash";
  // Output kept of one command; the rest is read and dropped so the command still ends.
  static constexpr std::size_t outputCap = 1u << 20;

  struct Result {
    int32_t status = 0;  // exit status or signal number; -1 when it could not start
    std::string output;  // UTF-8, invalid sequences replaced
    bool timedOut = false;
    // "Done.", "Exited with N." or "Timed out." and the trimmed output.
    std::string summary() const;
    bool operator==(const Result&) const = default;
  };

  // Where a command's time-out items run: `arm(after, fire)` calls `fire` once, `after` from now, on a
  // queue of default priority, unless the cancel it gives back ran first.
  using Cancel = std::function<void()>;
  using TimeOuts = std::function<Cancel(HostClock::duration after, std::function<void()> fire)>;
  // A timer on a thread of its own at the default level ("vorn.rodazi.tmo"), one per command.
  static TimeOuts ownTimer();

  static Result run(const platform::ProcessRunner& runner, const std::string& launcher,
                    const std::vector<std::string>& arguments, double timeoutSeconds,
                    const TimeOuts& timeOuts = ownTimer());
};

}  // namespace corvane
