// Processes started without waiting: a real child watched by its caller, or a
// tool the stand-in Mac answers in process.
#include <unistd.h>

#include <cerrno>

#include "platform/linux/ProcessRunner.h"

namespace platform {

namespace {

class ChildStarted final : public StartedProcess {
 public:
  ChildStarted(std::unique_ptr<ChildProcess> child, bool readErrors)
      : child_(std::move(child)), readErrors_(readErrors) {}
  bool running() override { return !child_->poll(); }
  void terminate() override { child_->terminate(); }
  ProcessResult finish() override {
    std::string errors;
    if (readErrors_) {
      const int fd = child_->errorDescriptor();
      char buf[4096];
      while (fd >= 0) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) errors.append(buf, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
      }
    }
    auto result = child_->wait();
    result.errors = std::move(errors);
    return result;
  }

 private:
  std::unique_ptr<ChildProcess> child_;
  const bool readErrors_;
};

// A synchronous in-process tool: it has already ended when it starts.
class FinishedStarted final : public StartedProcess {
 public:
  explicit FinishedStarted(ProcessResult result) : result_(std::move(result)) {}
  bool running() override { return false; }
  void terminate() override {}
  ProcessResult finish() override { return result_; }

 private:
  ProcessResult result_;
};

}  // namespace

void ProcessRunner::answerStarted(const std::filesystem::path& path, StartedTool tool) {
  std::lock_guard guard(lock_);
  startedTools_[path] = std::move(tool);
}

std::unique_ptr<StartedProcess> ProcessRunner::start(const ProcessRequest& request, int* error) const {
  StartedTool started;
  Tool tool;
  {
    std::lock_guard guard(lock_);
    if (auto it = startedTools_.find(request.executable); it != startedTools_.end()) started = it->second;
    if (auto it = tools_.find(request.executable); it != tools_.end()) tool = it->second;
  }
  // A started tool that answers nothing leaves the request to the plain tool of the same path.
  if (started)
    if (auto process = started(request)) return process;
  if (tool) return std::make_unique<FinishedStarted>(tool(request));
  int failure = 0;
  auto child = ChildProcess::start(request, {!request.input.empty(), false, request.readErrors}, &failure);
  if (!child) {
    if (error) *error = failure;
    return nullptr;
  }
  if (!request.input.empty()) {
    child->write(request.input);
    child->closeInput();
  }
  return std::make_unique<ChildStarted>(std::move(child), request.readErrors);
}

}  // namespace platform
