#pragma once
// Runs one command of the assistant's instance through its tool launcher
// under bash: standard input on the null device, standard output and error in
// one pipe in the order written, the host's own settings kept out of the
// child's environment, the output capped, and the whole process group ended at
// the time limit. Blocks until the launcher has ended; never on the main queue.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

  static Result run(const platform::ProcessRunner& runner, const std::string& launcher,
                    const std::vector<std::string>& arguments, double timeoutSeconds);
};

}  // namespace corvane
