#include "CorvaneEngine/Input/PrecisionLabChildren.h"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/execution_context.hpp>

#include <mutex>
#include <string>

#include "CorvaneCore/ContextThreads.h"
#include "platform/WindowChannel.h"
#include "platform/linux/ProcessRunner.h"

extern char** environ;

namespace corvane {

struct PrecisionLabChildren::Child {
  int32_t pid = 0;
  std::unique_ptr<platform::ChildProcess> process;
  std::mutex lock;
  std::function<void(int32_t)> onExit;  // under `lock`; cleared when the host ends the child

  std::function<void(int32_t)> takeExit() {
    std::lock_guard l(lock);
    return std::exchange(onExit, nullptr);
  }
};

namespace {

std::map<std::string, std::string> labEnvironment() {
  std::map<std::string, std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos && eq > 0) out.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return out;
}

}  // namespace

std::shared_ptr<PrecisionLabChildren> PrecisionLabChildren::make(Options options) {
  return std::shared_ptr<PrecisionLabChildren>(new PrecisionLabChildren(std::move(options)));
}

PrecisionLabChildren::PrecisionLabChildren(Options options)
    : options_(std::move(options)), reapers_(std::make_unique<boost::asio::execution_context>()) {}

PrecisionLabChildren::~PrecisionLabChildren() = default;

int32_t PrecisionLabChildren::spawn(std::function<void(int32_t pid)> onExit) {
  if (options_.executable.empty()) return 0;
  int ends[2] = {-1, -1};
  const bool channel =
      options_.adoptWindow && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0;

  platform::ProcessRequest request;
  request.executable = options_.executable;
  request.arguments = {std::string(argument)};
  // The host's own environment, working folder and standard streams, and
  // with the socket the descriptor it sits at.
  auto environment = labEnvironment();
  environment.erase(platform::WindowChannel::descriptorVariable);
  if (channel) {
    environment[platform::WindowChannel::descriptorVariable] = "3";
    request.passedDescriptors = {ends[1]};
  }
  request.environment = std::move(environment);
  auto process = platform::ChildProcess::start(request, {.inheritOutput = true, .inheritInput = true});
  if (channel) ::close(ends[1]);
  if (!process) {
    if (channel) ::close(ends[0]);
    return 0;
  }
  auto child = std::make_shared<Child>();
  child->pid = static_cast<int32_t>(process->pid());
  child->process = std::move(process);
  child->onExit = std::move(onExit);
  processes_.with([&](auto& m) { m[child->pid] = child; });

  // The child's end is reaped here, and only here; its exit report runs on
  // this thread and touches nothing else. The book's end kills a child still
  // running, its report cleared first.
  ContextThreads::run(
      *reapers_,
      [child] {
        child->process->wait();
        if (auto report = child->takeExit()) report(child->pid);
      },
      [child] {
        child->takeExit();
        child->process->kill();
      });

  if (channel) options_.adoptWindow(child->pid, ends[0]);
  return child->pid;
}

void PrecisionLabChildren::end(const std::shared_ptr<Child>& child) {
  child->takeExit();
  child->process->terminate();
}

void PrecisionLabChildren::closeProcess(int32_t pid) {
  windowIds_.with([&](auto& m) { m.erase(pid); });
  auto child = processes_.with([&](auto& m) -> std::shared_ptr<Child> {
    auto it = m.find(pid);
    if (it == m.end()) return nullptr;
    auto found = std::move(it->second);
    m.erase(it);
    return found;
  });
  if (child) end(child);
}

void PrecisionLabChildren::close(int64_t windowId) {
  std::optional<int32_t> owner;
  windowIds_.read([&](const auto& m) {
    for (const auto& [pid, id] : m)
      if (id == windowId && !owner) owner = pid;
  });
  if (owner) return closeProcess(*owner);
  if (options_.closeShown) options_.closeShown(windowId);
}

void PrecisionLabChildren::remember(int64_t windowId, int32_t process) {
  windowIds_.with([&](auto& m) { m[process] = windowId; });
}

void PrecisionLabChildren::closeAll() {
  auto all = processes_.with([](auto& m) { return std::exchange(m, {}); });
  windowIds_.with([](auto& m) { m.clear(); });
  for (const auto& [pid, child] : all) end(child);
}

std::vector<int32_t> PrecisionLabChildren::children() const {
  std::vector<int32_t> out;
  processes_.read([&](const auto& m) {
    for (const auto& entry : m) out.push_back(entry.first);
  });
  return out;
}

}  // namespace corvane
