#include "CorvaneEngine/Desk/ControlCenterTools.h"

#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/this_coro.hpp>

#include <filesystem>

#include "CorvaneCore/ContextThreads.h"
#include "CorvaneCore/JsonRead.h"
#include "platform/linux/ProcessRunner.h"

namespace corvane {

namespace {

std::string toolName(std::string_view path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

ToolRunner::ToolRunner(std::shared_ptr<const platform::ProcessRunner> processes, Deadline::Runner blocking,
                       HostClock::duration limit)
    : processes_(std::move(processes)), blocking_(std::move(blocking)), limit_(limit) {
  if (!processes_) processes_ = std::make_shared<platform::ProcessRunner>();
}

bool ToolRunner::validUtf8(std::string_view bytes) { return jr::isUtf8(bytes); }

boost::asio::awaitable<ToolResult> ToolRunner::launch(std::string path, std::vector<std::string> arguments) const {
  platform::ProcessRequest request;
  request.executable = path;
  request.arguments = std::move(arguments);
  request.readErrors = true;
  request.limit = limit_;
  request.limitCountsSleep = true;
  auto processes = processes_;
  std::function<FolderResult<platform::ProcessResult>()> work = [processes, request] {
    return FolderResult<platform::ProcessResult>(processes->run(request));
  };
  // The runner ends the tool itself at the limit; this outer bound only keeps a
  // caller from waiting on a run that lost its way after the terminate request.
  const auto bound = limit_ + std::chrono::seconds(5);
  FolderError late{toolName(path) + " did not answer in time"};
  auto blocking = blocking_;
  if (!blocking) {
    auto ex = co_await boost::asio::this_coro::executor;
    blocking = ContextThreads::runner(boost::asio::query(ex, boost::asio::execution::context));
  }
  auto done = co_await Deadline::run<platform::ProcessResult>(bound, late, work, blocking);
  ToolResult out;
  if (!done) co_return out;
  const auto& r = done.value();
  switch (r.end) {
    case platform::ProcessResult::End::notStarted:
      out.status = -1;
      co_return out;
    case platform::ProcessResult::End::exited:
      out.status = r.status;
      break;
    case platform::ProcessResult::End::signaled:
      break;
  }
  if (validUtf8(r.output)) out.output = r.output;
  if (validUtf8(r.errors)) out.errors = r.errors;
  co_return out;
}

std::optional<std::string> ToolRunner::failure(std::string_view path, const ToolResult& result) {
  if (!result.status) return toolName(path) + " did not answer in time";
  if (*result.status == 0) return std::nullopt;
  // White space and line ends of every kind, as the error text is shown to the owner.
  const auto said = jr::trimmed(result.errors);
  if (!said.empty()) return std::string(said);
  return toolName(path) + " exited with " + std::to_string(*result.status);
}

std::optional<std::string> ToolRunner::output(const ToolResult& result) {
  if (!result.status || *result.status != 0) return std::nullopt;
  // Line ends of every kind, never blanks: an output's own spaces are its own.
  return std::string(jr::trimmedLineEnds(result.output));
}

boost::asio::awaitable<std::optional<std::string>> ToolRunner::run(std::string path,
                                                                   std::vector<std::string> arguments) const {
  const auto result = co_await launch(path, std::move(arguments));
  co_return failure(path, result);
}

boost::asio::awaitable<std::optional<std::string>> ToolRunner::capture(std::string path,
                                                                       std::vector<std::string> arguments) const {
  const auto result = co_await launch(std::move(path), std::move(arguments));
  co_return output(result);
}

}  // namespace corvane
