#include "platform/linux/ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace platform {
namespace {

using corvane::HostClock;

void closeQuietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Owns the pieces of a spawn that must be released however it ends.
struct SpawnParts {
  posix_spawnattr_t attr{};
  posix_spawn_file_actions_t actions{};
  bool attrMade = false, actionsMade = false;
  ~SpawnParts() {
    if (attrMade) posix_spawnattr_destroy(&attr);
    if (actionsMade) posix_spawn_file_actions_destroy(&actions);
  }
};

int childStreamSetup(posix_spawn_file_actions_t* a, int target, int pipeEnd, int nullFlags) {
  if (pipeEnd >= 0) return posix_spawn_file_actions_adddup2(a, pipeEnd, target);
  return posix_spawn_file_actions_addopen(a, target, "/dev/null", nullFlags, 0);
}

int pidDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

int pollTimeoutMs(std::optional<HostClock::time_point> deadline, HostClock::time_point now) {
  if (!deadline) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now).count() + 1;
  // Virtual time moves only when a test moves it, so it is looked at again often.
  long cap = HostClock::isVirtual() ? 20 : 1000;
  return static_cast<int>(std::clamp<long>(left, 0, cap));
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const ProcessRequest& request, Pipes pipes, int* error) {
  const bool joined = request.errorsToOutput && pipes.output;
  if (joined) pipes.errors = false;
  auto fail = [&](int e) -> std::unique_ptr<ChildProcess> {
    if (error) *error = e;
    return nullptr;
  };
  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  auto closeAll = [&] {
    for (int* p : {inPipe, outPipe, errPipe}) {
      closeQuietly(p[0]);
      closeQuietly(p[1]);
    }
  };
  if ((pipes.input && ::pipe2(inPipe, O_CLOEXEC) != 0) || (pipes.output && ::pipe2(outPipe, O_CLOEXEC) != 0) ||
      (pipes.errors && ::pipe2(errPipe, O_CLOEXEC) != 0)) {
    int e = errno;
    closeAll();
    return fail(e);
  }
  SpawnParts parts;
  int rc = posix_spawnattr_init(&parts.attr);
  parts.attrMade = rc == 0;
  if (rc == 0) rc = posix_spawn_file_actions_init(&parts.actions);
  parts.actionsMade = parts.attrMade && rc == 0;
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&parts.attr, &all);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&parts.attr, &none);
  if (rc == 0) rc = posix_spawnattr_setpgroup(&parts.attr, 0);
  if (rc == 0)
    rc = posix_spawnattr_setflags(&parts.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  if (rc == 0 && !(pipes.inheritInput && inPipe[0] < 0)) rc = childStreamSetup(&parts.actions, 0, inPipe[0], O_RDONLY);
  if (rc == 0 && !(pipes.inheritOutput && outPipe[1] < 0))
    rc = childStreamSetup(&parts.actions, 1, outPipe[1], O_WRONLY);
  const int errorEnd = joined ? outPipe[1] : errPipe[1];
  if (rc == 0 && !(pipes.inheritOutput && errorEnd < 0)) rc = childStreamSetup(&parts.actions, 2, errorEnd, O_WRONLY);
  // A passed descriptor that already sits at a target number would be closed by an earlier
  // move; they are few, so one that collides is refused rather than shuffled.
  const int passed = static_cast<int>(request.passedDescriptors.size());
  for (int i = 0; rc == 0 && i < passed; ++i) {
    const int fd = request.passedDescriptors[static_cast<std::size_t>(i)];
    if (fd < 0 || (fd >= 3 && fd < 3 + passed && fd != 3 + i)) rc = EBADF;
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&parts.actions, fd, 3 + i);
  }
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&parts.actions, 3 + passed);
  if (rc != 0) {
    closeAll();
    return fail(rc);
  }
  std::string path = request.executable.string();
  std::vector<std::string> argStore;
  argStore.reserve(request.arguments.size() + 1);
  argStore.push_back(path);
  argStore.insert(argStore.end(), request.arguments.begin(), request.arguments.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  std::vector<char*> envp;
  char** env = environ;
  if (request.environment) {
    for (const auto& [k, v] : *request.environment) envStore.push_back(k + "=" + v);
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    env = envp.data();
  }
  pid_t pid = -1;
  rc = posix_spawn(&pid, path.c_str(), &parts.actions, &parts.attr, argv.data(), env);
  if (rc != 0) {
    closeAll();
    return fail(rc);
  }
  std::unique_ptr<ChildProcess> child(new ChildProcess());
  child->pid_ = pid;
  child->in_ = inPipe[1];
  child->out_ = outPipe[0];
  child->err_ = errPipe[0];
  closeQuietly(inPipe[0]);
  closeQuietly(outPipe[1]);
  closeQuietly(errPipe[1]);
  return child;
}

ChildProcess::~ChildProcess() {
  closeQuietly(in_);
  closeQuietly(out_);
  closeQuietly(err_);
  // A process nobody waited for is not left as a zombie: it is killed and reaped.
  if (!reaped_.load()) {
    kill();
    wait();
  }
}

bool ChildProcess::write(std::string_view bytes) {
  std::lock_guard guard(inputLock_);
  if (in_ < 0) return false;
  // A reader that went away would raise SIGPIPE on this thread: hold it blocked, and take a
  // pending one back before unblocking.
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  bool ok = true;
  while (!bytes.empty()) {
    ssize_t n = ::write(in_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!ok) {
    struct timespec zero {};
    while (sigtimedwait(&pipeSet, nullptr, &zero) > 0) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

std::optional<std::size_t> ChildProcess::writeSome(std::string_view bytes) {
  std::lock_guard guard(inputLock_);
  if (in_ < 0) return std::nullopt;
  if (bytes.empty()) return std::size_t{0};
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  // Non-blocking for this one write only: `write` (under the same lock) keeps its waiting form.
  const int flags = ::fcntl(in_, F_GETFL);
  if (flags >= 0) ::fcntl(in_, F_SETFL, flags | O_NONBLOCK);
  std::optional<std::size_t> taken;
  for (;;) {
    ssize_t n = ::write(in_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n >= 0) taken = static_cast<std::size_t>(n);
    else if (errno == EAGAIN || errno == EWOULDBLOCK) taken = std::size_t{0};
    break;
  }
  if (flags >= 0) ::fcntl(in_, F_SETFL, flags);
  if (!taken) {
    struct timespec zero {};
    while (sigtimedwait(&pipeSet, nullptr, &zero) > 0) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return taken;
}

void ChildProcess::awaitWritable(int timeoutMs) {
  int fd;
  {
    std::lock_guard guard(inputLock_);
    fd = in_;
  }
  if (fd < 0) return;
  pollfd p{fd, POLLOUT, 0};
  while (::poll(&p, 1, timeoutMs) < 0 && errno == EINTR) {
  }
}

bool ChildProcess::closeInput() {
  std::lock_guard guard(inputLock_);
  if (in_ < 0) return false;
  closeQuietly(in_);
  return true;
}

std::string ChildProcess::read(std::size_t max) {
  if (out_ < 0) return {};
  std::string buf(max, '\0');
  for (;;) {
    ssize_t n = ::read(out_, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return buf;
  }
}

void ChildProcess::signalGroup(int sig) {
  std::lock_guard guard(reapLock_);
  if (reaped_.load() || pid_ <= 0) return;
  // The group may be gone already (its leader exited); the leader itself is then signalled.
  if (::kill(-pid_, sig) != 0) ::kill(pid_, sig);
}

void ChildProcess::terminate() { signalGroup(SIGTERM); }
void ChildProcess::kill() { signalGroup(SIGKILL); }

ProcessResult ChildProcess::record(int status) {
  ProcessResult r;
  if (WIFSIGNALED(status)) {
    r.end = ProcessResult::End::signaled;
    r.status = WTERMSIG(status);
  } else {
    r.end = ProcessResult::End::exited;
    r.status = WEXITSTATUS(status);
  }
  return r;
}

ProcessResult ChildProcess::wait() {
  if (reaped_.load()) return result_;
  // Wait without reaping, so the id cannot be reused while a signal may still be sent to it.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  std::lock_guard guard(reapLock_);
  if (reaped_.load()) return result_;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  result_ = record(status);
  reaped_ = true;
  return result_;
}

std::optional<ProcessResult> ChildProcess::poll() {
  std::lock_guard guard(reapLock_);
  if (reaped_.load()) return result_;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r != pid_) return std::nullopt;
  result_ = record(status);
  reaped_ = true;
  return result_;
}

void ProcessRunner::answer(const std::filesystem::path& path, Tool tool) {
  std::lock_guard guard(lock_);
  tools_[path] = std::move(tool);
}

namespace {

// The run's child for other threads: signals reach it only while the run holds it.
class HeldProcess final : public RunningProcess {
 public:
  explicit HeldProcess(ChildProcess* child) : child_(child) {}
  bool running() override {
    std::lock_guard guard(lock_);
    return child_ && child_->running();
  }
  void terminate() override {
    std::lock_guard guard(lock_);
    if (child_) child_->terminate();
  }
  void kill() override {
    std::lock_guard guard(lock_);
    if (child_) child_->kill();
  }
  void release() {
    std::lock_guard guard(lock_);
    child_ = nullptr;
  }

 private:
  std::mutex lock_;
  ChildProcess* child_;
};

}  // namespace

ProcessResult ProcessRunner::run(const ProcessRequest& request) const {
  Tool tool;
  {
    std::lock_guard guard(lock_);
    if (auto it = tools_.find(request.executable); it != tools_.end()) tool = it->second;
  }
  if (tool) return tool(request);

  // The limit's clock: the host clock, or the one that counts the machine's sleep, carried on
  // the host clock's type; the instants here are only ever compared with one another.
  const auto clockNow = [&request] {
    return request.limitCountsSleep ? HostClock::time_point(corvane::SleepCountingClock::now().time_since_epoch())
                                    : HostClock::now();
  };
  // The limit runs from before the start: the process may be well under way by the time its
  // start returns here.
  std::optional<HostClock::time_point> deadline;
  if (request.limit) deadline = clockNow() + *request.limit;
  int error = 0;
  auto child = ChildProcess::start(request, {!request.input.empty(), true, request.readErrors}, &error);
  if (!child) {
    ProcessResult r;
    r.end = ProcessResult::End::notStarted;
    r.status = error;
    return r;
  }
  std::shared_ptr<HeldProcess> held;
  if (request.onStart) {
    held = std::make_shared<HeldProcess>(child.get());
    request.onStart(held);
  }
  if (!request.input.empty()) {
    // Written whole before reading: callers pass short inputs (a script, a password prompt's
    // answer); a writer on its own would be needed for inputs larger than a pipe holds.
    child->write(request.input);
    child->closeInput();
  }
  bool timedOut = false, killed = false;
  int pidFd = pidDescriptor(child->pid());
  bool exited = false;
  std::string out, err;
  int outFd = child->outputDescriptor(), errFd = child->errorDescriptor();
  char buf[65'536];
  while (outFd >= 0 || errFd >= 0 || !exited) {
    if (deadline && clockNow() >= *deadline) {
      if (!timedOut && request.killAtLimit) {
        timedOut = killed = true;
        child->kill();
        deadline.reset();
      } else if (!timedOut) {
        timedOut = true;
        child->terminate();
        deadline = clockNow() + std::chrono::seconds(1);
      } else if (!killed) {
        killed = true;
        child->kill();
        deadline.reset();
      }
    }
    if (!exited && child->poll()) {
      exited = true;
      closeQuietly(pidFd);
    }
    pollfd fds[3];
    int n = 0;
    if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    if (pidFd >= 0) fds[n++] = {pidFd, POLLIN, 0};
    int timeout = pollTimeoutMs(deadline, clockNow());
    if (pidFd < 0 && !exited) timeout = timeout < 0 ? 50 : std::min(timeout, 50);
    // Once it has exited, what it wrote is already in the pipes; a process it left behind that
    // still holds them is not waited for.
    if (exited) timeout = 0;
    if (n == 0 && exited) break;
    int ready = ::poll(fds, static_cast<nfds_t>(n), timeout);
    if (ready < 0 && errno != EINTR) break;
    if (ready == 0 && exited) break;
    for (int i = 0; ready > 0 && i < n; ++i) {
      if (fds[i].revents == 0 || fds[i].fd == pidFd) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        if (fds[i].fd == outFd) outFd = -1;
        if (fds[i].fd == errFd) errFd = -1;
        continue;
      }
      std::string& sink = fds[i].fd == outFd ? out : err;
      std::size_t room = request.maxOutput > sink.size() ? request.maxOutput - sink.size() : 0;
      sink.append(buf, std::min(room, static_cast<std::size_t>(got)));
    }
  }
  closeQuietly(pidFd);
  if (!exited && timedOut) child->kill();
  auto result = child->wait();
  if (held) held->release();
  result.timedOut = timedOut;
  result.output = std::move(out);
  result.errors = std::move(err);
  return result;
}

bool startDetached(const ProcessRequest& request) {
  // setsid forks the program into a new session and ends at once, so nothing is left to reap here.
  ProcessRequest detached = request;
  detached.executable = "/usr/bin/setsid";
  detached.arguments = {"-f", request.executable.string()};
  detached.arguments.insert(detached.arguments.end(), request.arguments.begin(), request.arguments.end());
  detached.input.clear();
  auto child = ChildProcess::start(detached, {}, nullptr);
  return child && child->wait().succeeded();
}

}  // namespace platform
