#include "platform/sim/SimTerminalRuns.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::sim {

SimTerminalRuns::~SimTerminalRuns() { endAll(); }

std::optional<pid_t> SimTerminalRuns::run(const std::string& file, std::string* error) {
  struct winsize size {};
  size.ws_col = 80;
  size.ws_row = 24;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    if (error) *error = std::strerror(errno);
    return std::nullopt;
  }
  if (pid == 0) {
    // The child: a fresh session on the pseudo-terminal, as a Terminal window's shell has.
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    ::setenv("TERM", "xterm-256color", 1);
    ::unsetenv("TMUX");
    ::unsetenv("TMUX_PANE");
    // Nothing the host holds open (its listening port, links, files) reaches the shell and what
    // it starts: a tmux client run here would otherwise keep the host's port after the host.
    ::close_range(3, ~0U, 0);
    ::execl(file.c_str(), file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  auto child = std::make_unique<Child>();
  child->pid = pid;
  child->master = master;
  Child* raw = child.get();
  child->reader = std::thread([raw] {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(raw->master, buffer, sizeof buffer);
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      break;  // the end, or EIO once the child side closed
    }
  });
  std::lock_guard lock(mutex_);
  children_.push_back(std::move(child));
  return pid;
}

void SimTerminalRuns::endAll() {
  std::vector<std::unique_ptr<Child>> children;
  {
    std::lock_guard lock(mutex_);
    children.swap(children_);
  }
  // Closing the window ends everything that runs on its terminal: the whole session of the run
  // (forkpty made the child a session and group leader), so nothing keeps the terminal open.
  // Only this class reaps its children, so a process id here is never one reused by another.
  for (auto& c : children)
    if (!c->reaped) ::kill(-c->pid, SIGKILL);
  for (auto& c : children) {
    int status = 0;
    while (!c->reaped && ::waitpid(c->pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (c->reader.joinable()) c->reader.join();
    ::close(c->master);
  }
}

std::vector<pid_t> SimTerminalRuns::live() {
  std::lock_guard lock(mutex_);
  std::vector<pid_t> out;
  for (const auto& c : children_) {
    int status = 0;
    if (!c->reaped && ::waitpid(c->pid, &status, WNOHANG) == c->pid) c->reaped = true;
    if (!c->reaped) out.push_back(c->pid);
  }
  return out;
}

}  // namespace platform::sim
