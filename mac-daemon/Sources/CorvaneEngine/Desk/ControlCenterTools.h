#pragma once
// The outside tools of the control center (osascript, networksetup,
// screencapture) run as child processes with a time limit: a tool that is
// still running at the limit is asked to terminate, so no snapshot or action
// waits longer than that for one tool.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneEngine/Folders/Deadline.h"

namespace platform {
class ProcessRunner;
}

namespace corvane {

// One run of a tool: its exit status (absent when it ended by a signal,
// the limit's terminate request included; -1 when it could not start) and
// what it printed, each read as UTF-8 (empty when it is not).
struct ToolResult {
  std::optional<int32_t> status;
  std::string output;
  std::string errors;
  bool operator==(const ToolResult&) const = default;
};

class ToolRunner {
 public:
  static constexpr HostClock::duration defaultLimit = std::chrono::seconds(4);

  // Unset runner: a plain process runner. Unset blocking runner: a thread per run, one the
  // end of the caller's io_context waits for.
  explicit ToolRunner(std::shared_ptr<const platform::ProcessRunner> processes = nullptr,
                      Deadline::Runner blocking = nullptr, HostClock::duration limit = defaultLimit);

  boost::asio::awaitable<ToolResult> launch(std::string path, std::vector<std::string> arguments) const;
  // Runs for the effect: nothing on success, else what failed.
  boost::asio::awaitable<std::optional<std::string>> run(std::string path, std::vector<std::string> arguments) const;
  // Runs for the output: the output with line ends trimmed on success, else nothing.
  boost::asio::awaitable<std::optional<std::string>> capture(std::string path,
                                                             std::vector<std::string> arguments) const;

  // The failure text of a result ("osascript did not answer in time", "networksetup exited with 1").
  static std::optional<std::string> failure(std::string_view path, const ToolResult& result);
  static std::optional<std::string> output(const ToolResult& result);
  static bool validUtf8(std::string_view bytes);

 private:
  std::shared_ptr<const platform::ProcessRunner> processes_;
  Deadline::Runner blocking_;
  HostClock::duration limit_;
};

}  // namespace corvane
