#include "VornRescue/HostProcesses.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "CorvaneCore/Files.h"

namespace vorn::HostProcesses {

using corvane::HostClock;
namespace fs = std::filesystem;

namespace {

const fs::path kProc = "/proc";

std::optional<int64_t> number(std::string_view s) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The real uid on the "Uid:" line of /proc/<pid>/status.
std::optional<uid_t> ownerOf(int32_t pid) {
  auto status = corvane::Files::read(kProc / std::to_string(pid) / "status", 65536);
  if (!status) return std::nullopt;
  auto at = status->find("\nUid:");
  if (at == std::string::npos) return std::nullopt;
  auto rest = std::string_view(*status).substr(at + 5);
  auto first = rest.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(first);
  auto v = number(rest.substr(0, rest.find_first_of(" \t\n")));
  if (!v || *v < 0) return std::nullopt;
  return static_cast<uid_t>(*v);
}

// The program a process was started from, as the kernel recorded its path; a program replaced or
// removed since reads with " (deleted)" after it, which is taken off.
std::optional<fs::path> startedFrom(int32_t pid) {
  std::error_code ec;
  auto target = fs::read_symlink(kProc / std::to_string(pid) / "exe", ec);
  if (ec) return std::nullopt;
  std::string text = target.string();
  constexpr std::string_view deleted = " (deleted)";
  if (text.ends_with(deleted)) text.resize(text.size() - deleted.size());
  return fs::path(text);
}

// The same file, or a copy started from the path the host's program has now: an update replaces
// the file under a running copy, which keeps the old one's (now unnamed) inode.
bool runs(int32_t pid, const fs::path& executable) {
  const auto exe = kProc / std::to_string(pid) / "exe";
  struct stat mine {}, theirs {};
  if (::stat(executable.c_str(), &mine) == 0 && ::stat(exe.c_str(), &theirs) == 0 && mine.st_dev == theirs.st_dev &&
      mine.st_ino == theirs.st_ino)
    return true;
  auto from = startedFrom(pid);
  if (!from) return false;
  std::error_code ec;
  auto wanted = fs::weakly_canonical(executable, ec);
  if (ec) wanted = executable.lexically_normal();
  return *from == wanted;
}

// The boot time of the system in Unix seconds ("btime" of /proc/stat).
std::optional<int64_t> bootTime() {
  auto stat = corvane::Files::read(kProc / "stat", 1 << 20);
  if (!stat) return std::nullopt;
  auto at = stat->find("\nbtime ");
  if (at == std::string::npos) return std::nullopt;
  auto rest = std::string_view(*stat).substr(at + 7);
  return number(rest.substr(0, rest.find('\n')));
}

// Field 22 of /proc/<pid>/stat: clock ticks from boot to the process's start.
std::optional<int64_t> startTicks(int32_t pid) {
  auto stat = corvane::Files::read(kProc / std::to_string(pid) / "stat", 65536);
  if (!stat) return std::nullopt;
  // The program name in parentheses may hold blanks and parentheses itself.
  auto close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*stat).substr(close + 1);
  // After the name come field 3 (state) onwards; field 22 is the 20th of them.
  for (int field = 3; field <= 22; ++field) {
    auto first = rest.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(first);
    auto end = rest.find(' ');
    auto word = rest.substr(0, end);
    if (field == 22) return number(word);
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end);
  }
  return std::nullopt;
}

std::optional<HostClock::WallTime> startedAt(int32_t pid, std::optional<int64_t> boot) {
  auto ticks = startTicks(pid);
  long perSecond = ::sysconf(_SC_CLK_TCK);
  if (!boot || !ticks || perSecond <= 0) return std::nullopt;
  auto sinceBoot = std::chrono::duration_cast<HostClock::WallTime::duration>(
      std::chrono::duration<double>(static_cast<double>(*ticks) / static_cast<double>(perSecond)));
  return HostClock::WallTime(std::chrono::seconds(*boot)) + sinceBoot;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool isHost(int32_t pid, const fs::path& executable, uid_t uid) {
  auto owner = ownerOf(pid);
  return owner && *owner == uid && runs(pid, executable);
}

std::vector<HostProcess> list(const fs::path& executable, uid_t uid) {
  std::vector<int32_t> pids;
  std::error_code ec;
  for (fs::directory_iterator it(kProc, ec), end; !ec && it != end; it.increment(ec)) {
    auto pid = number(it->path().filename().string());
    if (pid && *pid > 0 && *pid <= INT32_MAX) pids.push_back(static_cast<int32_t>(*pid));
  }
  std::sort(pids.begin(), pids.end());
  std::vector<HostProcess> out;
  std::optional<int64_t> boot;
  bool bootRead = false;
  for (auto pid : pids) {
    if (!isHost(pid, executable, uid)) continue;
    if (!bootRead) {
      boot = bootTime();
      bootRead = true;
    }
    out.push_back({pid, startedAt(pid, boot)});
  }
  return out;
}

bool forceTerminate(int32_t pid, const fs::path& executable, uid_t uid) {
  if (pid <= 0) return false;
  // The descriptor names this one process for good: should it end and its pid go
  // to another process while we look, the signal below fails instead of reaching that one.
  Descriptor process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (process.get() < 0) return false;
  if (!isHost(pid, executable, uid)) return false;
  return ::syscall(SYS_pidfd_send_signal, process.get(), SIGKILL, nullptr, 0) == 0;
}

}  // namespace vorn::HostProcesses
