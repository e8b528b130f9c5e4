#pragma once
// Running an install script or a runtime tool: a program with arguments and
// an exact environment, its output followed line by line, to its exit status.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "platform/Result.h"

namespace corvane {

class ProcessRunning {
 public:
  // May be called from any thread, concurrently with the caller.
  using OnLine = std::function<void(const std::string&)>;
  using Limit = std::optional<HostClock::duration>;
  // What `run` answers in place of the status when the time limit ended the program; no exit
  // status or signal number is negative.
  static constexpr int32_t endedAtLimit = -1;
  virtual ~ProcessRunning() = default;
  // Runs `executable` with exactly `environment` (nothing of the host's own), calls `onLine` for
  // every line it writes to its standard output or error in the order written, and answers its
  // exit status once it has ended and all its output was delivered (the signal number when a
  // signal ended it). A program that cannot start is the error, and nothing is delivered.
  // With a `limit`, a program still running that long after its start has its process group
  // asked to end, and killed a second later; the answer is then `endedAtLimit`.
  virtual boost::asio::awaitable<platform::Result<int32_t>> run(std::filesystem::path executable,
                                                                std::vector<std::string> arguments,
                                                                std::map<std::string, std::string> environment,
                                                                OnLine onLine, Limit limit = std::nullopt) = 0;
};

// Cuts a child's output into lines: bytes before each line feed, decoded as
// UTF-8 with invalid sequences replaced. Empty lines and a carriage return
// before the line feed are kept; `finish` gives the last piece without a line
// feed.
class ProcessLineCutter {
 public:
  std::vector<std::string> add(std::string_view bytes);
  std::vector<std::string> finish();

 private:
  std::mutex lock_;
  std::string buffer_;
};

// On the platform's child processes: one pipe for standard output and error,
// the time limit (when given) on the host clock; the child's process group is
// killed when the caller's io_context ends (the host quits) while it still runs.
class SystemProcessRunner final : public ProcessRunning {
 public:
  boost::asio::awaitable<platform::Result<int32_t>> run(std::filesystem::path executable,
                                                        std::vector<std::string> arguments,
                                                        std::map<std::string, std::string> environment,
                                                        OnLine onLine, Limit limit = std::nullopt) override;
};

}  // namespace corvane
