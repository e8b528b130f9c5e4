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

#include "platform/Result.h"

namespace corvane {

class ProcessRunning {
 public:
  // May be called from any thread, concurrently with the caller.
  using OnLine = std::function<void(const std::string&)>;
  virtual ~ProcessRunning() = default;
  // Runs `executable` with exactly `environment` (nothing of the host's own), calls `onLine` for
  // every line it writes to its standard output or error in the order written, and answers its
  // exit status once it has ended and all its output was delivered (the signal number when a
  // signal ended it). A program that cannot start is the error, and nothing is delivered.
  virtual boost::asio::awaitable<platform::Result<int32_t>> run(std::filesystem::path executable,
                                                                std::vector<std::string> arguments,
                                                                std::map<std::string, std::string> environment,
                                                                OnLine onLine) = 0;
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
// no time limit; the child's process group is killed when the caller's
// io_context ends (the host quits) while it still runs.
class SystemProcessRunner final : public ProcessRunning {
 public:
  boost::asio::awaitable<platform::Result<int32_t>> run(std::filesystem::path executable,
                                                        std::vector<std::string> arguments,
                                                        std::map<std::string, std::string> environment,
                                                        OnLine onLine) override;
};

}  // namespace corvane
