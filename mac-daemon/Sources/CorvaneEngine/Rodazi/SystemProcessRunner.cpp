#include <poll.h>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstring>
#include <memory>
#include <optional>

#include "CorvaneCore/ContextThreads.h"
#include "CorvaneCore/Terminal/TerminalText.h"
#include "CorvaneEngine/Rodazi/ProcessRunning.h"
#include "CorvaneEngine/Terminal/ProcessLines.h"
#include "platform/linux/ProcessRunner.h"

namespace corvane {

std::vector<std::string> ProcessLineCutter::add(std::string_view bytes) {
  std::vector<std::string> lines;
  std::lock_guard guard(lock_);
  buffer_.append(bytes);
  std::size_t from = 0;
  for (auto nl = buffer_.find('\n'); nl != std::string::npos; nl = buffer_.find('\n', from)) {
    lines.push_back(TerminalText::repaired(std::string_view(buffer_).substr(from, nl - from)));
    from = nl + 1;
  }
  buffer_.erase(0, from);
  return lines;
}

std::vector<std::string> ProcessLineCutter::finish() {
  std::string rest;
  {
    std::lock_guard guard(lock_);
    rest.swap(buffer_);
  }
  return ProcessLines::split(rest);
}

namespace {

// The child of one run, shared by its reading thread and the wake that ends it with the host.
struct SystemRun {
  std::mutex lock;
  std::unique_ptr<platform::ChildProcess> child;
  bool ending = false;

  void killGroup() {
    std::lock_guard guard(lock);
    ending = true;
    if (child) child->kill();
  }
};

// Reads the child's output until it has ended; what is left in the pipe then is read without
// waiting, so a process it left behind holding the pipe keeps nobody waiting. Past `deadline`
// the child's group is asked to end, and killed a second later; true when that happened.
bool systemRunRead(platform::ChildProcess& child, ProcessLineCutter& cutter, const ProcessRunning::OnLine& onLine,
                   std::optional<HostClock::time_point> deadline) {
  const int fd = child.outputDescriptor();
  bool exited = false, timedOut = false, killed = false;
  char buf[65'536];
  for (;;) {
    if (!exited && deadline && HostClock::now() >= *deadline) {
      if (!timedOut) {
        timedOut = true;
        child.terminate();
        deadline = HostClock::now() + std::chrono::seconds(1);
      } else if (!killed) {
        killed = true;
        child.kill();
        deadline.reset();
      }
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, exited ? 0 : 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      if (exited || ready < 0) break;
      exited = child.poll().has_value();
      continue;
    }
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (const auto& line : cutter.add(std::string_view(buf, static_cast<std::size_t>(got))))
      if (onLine) onLine(line);
  }
  for (const auto& line : cutter.finish())
    if (onLine) onLine(line);
  return timedOut;
}

}  // namespace

boost::asio::awaitable<platform::Result<int32_t>> SystemProcessRunner::run(
    std::filesystem::path executable, std::vector<std::string> arguments,
    std::map<std::string, std::string> environment, OnLine onLine, Limit limit) {
  auto ex = co_await boost::asio::this_coro::executor;
  auto& context = boost::asio::query(ex, boost::asio::execution::context);
  platform::ProcessRequest request;
  request.executable = std::move(executable);
  request.arguments = std::move(arguments);
  request.environment = std::move(environment);
  request.errorsToOutput = true;
  auto state = std::make_shared<SystemRun>();

  auto initiation = [&context, state, request = std::move(request), onLine = std::move(onLine), limit](auto handler) mutable {
    auto handlerEx = boost::asio::get_associated_executor(handler);
    auto held = std::make_shared<decltype(handler)>(std::move(handler));
    auto answer = [handlerEx, held](int32_t status, std::string failure) {
      boost::asio::post(handlerEx, [held, status, failure = std::move(failure)]() mutable {
        std::move(*held)(status, std::move(failure));
      });
    };
    auto job = [state, request = std::move(request), onLine = std::move(onLine), answer, limit]() {
      int error = 0;
      auto started = platform::ChildProcess::start(request, {.output = true, .inheritInput = true}, &error);
      if (!started) {
        answer(error, "cannot start " + request.executable.string() + ": " + std::strerror(error));
        return;
      }
      platform::ChildProcess* child = started.get();
      {
        std::lock_guard guard(state->lock);
        state->child = std::move(started);
        if (state->ending) state->child->kill();
      }
      std::optional<HostClock::time_point> deadline;
      if (limit) deadline = HostClock::now() + *limit;
      ProcessLineCutter cutter;
      const bool timedOut = systemRunRead(*child, cutter, onLine, deadline);
      const auto result = child->wait();
      answer(timedOut ? ProcessRunning::endedAtLimit : result.status, {});
    };
    ContextThreads::run(context, std::move(job), [state] { state->killGroup(); });
  };
  auto [status, failure] =
      co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(int32_t, std::string)>(
          std::move(initiation), boost::asio::use_awaitable);
  if (!failure.empty()) co_return platform::PlatformError{"NSPOSIXErrorDomain", status, failure};
  co_return status;
}

}  // namespace corvane
