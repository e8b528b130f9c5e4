#pragma once
// The processes a host started, read from /proc: its descendants, and which of
// the host's own sockets any of them holds open (a descriptor inherited across
// exec), so a test can say that no child keeps the host's port or links.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace corvane::e2e {

struct ChildProcess {
  pid_t pid = 0;
  std::string name;
};

// The parent of `pid` from /proc/<pid>/stat (the field after the parenthesised name); 0 when unreadable.
inline pid_t parentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::string state;
  long parent = 0;
  std::istringstream rest(stat.substr(close + 1));
  rest >> state >> parent;
  return static_cast<pid_t>(parent);
}

inline std::string commandOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Whether `pid` has ended within `within`: gone, or a zombie its parent has
// not reaped yet (a service manager's supervisor may be slow to on a loaded machine).
inline bool endsWithin(pid_t pid, std::chrono::milliseconds within) {
  const auto giveUp = std::chrono::steady_clock::now() + within;
  for (;;) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(')');
    if (!in || close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z')) return true;
    if (std::chrono::steady_clock::now() >= giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Every living process below `root`, children before grandchildren.
inline std::vector<ChildProcess> descendantsOf(pid_t root) {
  std::vector<pid_t> all;
  std::error_code ec;
  for (std::filesystem::directory_iterator p("/proc", ec), end; !ec && p != end; p.increment(ec)) {
    const auto name = p->path().filename().string();
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) all.push_back(std::stoi(name));
  }
  std::vector<ChildProcess> found;
  std::set<pid_t> parents{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (pid_t pid : all)
      if (!parents.contains(pid) && parents.contains(parentOf(pid))) {
        parents.insert(pid);
        found.push_back({pid, commandOf(pid)});
        grew = true;
      }
  }
  return found;
}

// The "socket:[inode]" targets of a process's open descriptors.
inline std::set<std::string> socketsOf(pid_t pid) {
  std::set<std::string> sockets;
  std::error_code ec;
  for (std::filesystem::directory_iterator fd("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && fd != end;
       fd.increment(ec)) {
    std::error_code linkError;
    auto target = std::filesystem::read_symlink(fd->path(), linkError).string();
    if (target.rfind("socket:[", 0) == 0) sockets.insert(std::move(target));
  }
  return sockets;
}

// One line for each descriptor a descendant of `host` holds on one of the host's own sockets.
inline std::vector<std::string> inheritedSockets(pid_t host, const std::vector<ChildProcess>& children) {
  const auto own = socketsOf(host);
  std::vector<std::string> held;
  for (const auto& child : children)
    for (const auto& socket : socketsOf(child.pid))
      if (own.contains(socket)) held.push_back(child.name + " (pid " + std::to_string(child.pid) + ") holds " + socket);
  return held;
}

}  // namespace corvane::e2e
