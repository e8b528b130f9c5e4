#pragma once
// A program started by an end-to-end test with a HOME of its own; its output
// kept in files there.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvane::e2e {

inline std::string fileText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The host's log in its home.
inline std::filesystem::path hostLogFile(const std::filesystem::path& home) {
  return home / "Library" / "Logs" / "MacCorvane.log";
}

// How often `part` occurs in `text`, occurrences not overlapping.
inline std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Whether `text` shows in the log file at least `times` times within `within`. The host writes its
// log from a thread of its own, so a line logged just before an effect reaches the file a moment
// after the effect shows: every check of a line the host logs for something the test just did waits
// here, and returns as soon as the line is there.
inline bool logShows(const std::filesystem::path& log, std::string_view text,
                     std::chrono::milliseconds within = std::chrono::seconds(20), std::size_t times = 1) {
  const auto giveUp = std::chrono::steady_clock::now() + within;
  while (occurrences(fileText(log), text) < times) {
    if (std::chrono::steady_clock::now() >= giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A TCP port free on every address a moment ago, for a program to listen on.
// It is taken below the kernel's range for the ports of outgoing connections
// (32768 and up by default), so no connection of another test running at once
// can come to hold it before the program binds; each test program starts its
// search elsewhere.
inline uint16_t freeLoopbackPort() {
  static std::atomic<uint32_t> next{static_cast<uint32_t>(::getpid()) * 7919u};
  for (int attempt = 0; attempt < 4000; ++attempt) {
    const auto port = static_cast<uint16_t>(20000 + next.fetch_add(1) % 12000);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (free) return port;
  }
  return 0;
}

// A loopback TCP port held for as long as this lives and never listened on: a
// connection there is refused, and no other program can come to listen there
// meanwhile, as it can on a port the kernel handed out and that was closed again.
class RefusingPort {
 public:
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port_ = ntohs(addr.sin_port);
  }
  ~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  uint16_t port() const { return port_; }

 private:
  int fd_;
  uint16_t port_ = 0;
};

// A TCP connection to the loopback port; -1 when nothing takes it.
inline int connectLoopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether something listens on the loopback port.
inline bool acceptsOnLoopback(uint16_t port) {
  const int fd = connectLoopback(port);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// One program run with its own HOME; its output kept in files there.
class ProgramRun {
 public:
  ProgramRun(const std::string& program, std::filesystem::path home, std::vector<std::string> arguments, std::string name,
             std::vector<std::string> extraEnv = {}, std::optional<std::filesystem::path> input = std::nullopt)
      : home_(std::move(home)), name_(std::move(name)) {
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // Headless unless `extraEnv` names CORVANE_HEADLESS itself.
    std::vector<std::string> env{"HOME=" + home_.string(), "PATH=/usr/bin:/bin"};
    bool namesHeadless = false;
    for (const auto& e : extraEnv) namesHeadless = namesHeadless || e.rfind("CORVANE_HEADLESS=", 0) == 0;
    if (!namesHeadless) env.push_back("CORVANE_HEADLESS=1");
    // The test run's allocator and sanitizer settings reach the programs it starts (built the same way),
    // so a run under a fixed mapping threshold, a checking allocator or the sanitizers holds for them too.
    for (const char* name : {"GLIBC_TUNABLES", "MALLOC_MMAP_THRESHOLD_", "MALLOC_PERTURB_", "MALLOC_CHECK_",
                             "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "ASAN_SYMBOLIZER_PATH", "TSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (input) posix_spawn_file_actions_addopen(&actions, 0, input->c_str(), O_RDONLY, 0);
    spawned_ = ::posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ProgramRun() {
    if (spawned_ && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  std::filesystem::path out() const { return home_ / (name_ + ".stdout"); }
  std::filesystem::path err() const { return home_ / (name_ + ".stderr"); }
  std::string output() const { return fileText(out()); }
  std::string errors() const { return fileText(err()); }
  bool spawned() const { return spawned_; }
  pid_t pid() const { return pid_; }
  // The raw wait status once the program ended, nothing when it outlived `limit`.
  std::optional<int> wait(std::chrono::steady_clock::duration limit) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (spawned_ && !status_) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
      else if (std::chrono::steady_clock::now() >= giveUp) break;
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
  }
  // The exit code once the program ended; -1 when it outlived 30 s or was killed.
  int exitCode() {
    const auto status = wait(std::chrono::seconds(30));
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  }
  void signalProgram(int signal) {
    if (spawned_ && !status_) ::kill(pid_, signal);
  }
  void kill() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = status;
  }
  bool ended() {
    int status = 0;
    if (!status_ && ::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return status_.has_value();
  }

 private:
  std::filesystem::path home_;
  std::string name_;
  pid_t pid_ = 0;
  bool spawned_ = false;
  std::optional<int> status_;
};

}  // namespace corvane::e2e
