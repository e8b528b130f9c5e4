#include "CorvaneApp/ResourceHolders.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view listenState = "0A";

std::string commandName(const fs::path& proc, pid_t pid) {
  std::ifstream in(proc / std::to_string(pid) / "comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// The inode of the socket listening on `port` in one of /proc/net's tables.
std::optional<unsigned long> listenerInode(const fs::path& table, uint16_t port) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
      continue;
    const auto colon = local.rfind(':');
    if (colon == std::string::npos || state != listenState) continue;
    unsigned long localPort = 0;
    if (std::sscanf(local.c_str() + colon + 1, "%lx", &localPort) != 1 || localPort != port) continue;
    if (inode != 0) return inode;
  }
  return std::nullopt;
}

}  // namespace

std::string ResourceHolder::text() const {
  return (name.empty() ? std::string("a process") : name) + " (pid " + std::to_string(pid) + ")";
}

std::optional<ResourceHolder> ResourceHolders::socketOwner(unsigned long inode, const fs::path& proc) {
  const std::string wanted = "socket:[" + std::to_string(inode) + "]";
  std::error_code ec;
  for (fs::directory_iterator p(proc, ec), end; !ec && p != end; p.increment(ec)) {
    const auto name = p->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code fdError;
    for (fs::directory_iterator fd(p->path() / "fd", fdError); !fdError && fd != end; fd.increment(fdError)) {
      std::error_code linkError;
      if (fs::read_symlink(fd->path(), linkError).string() == wanted) {
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        return ResourceHolder{pid, commandName(proc, pid)};
      }
    }
  }
  return std::nullopt;
}

std::optional<ResourceHolder> ResourceHolders::listening(uint16_t port, const fs::path& proc) {
  for (const char* table : {"net/tcp", "net/tcp6"})
    if (auto inode = listenerInode(proc / table, port))
      if (auto owner = socketOwner(*inode, proc)) return owner;
  return std::nullopt;
}

bool ResourceHolders::listens(uint16_t port, const fs::path& proc) {
  for (const char* table : {"net/tcp", "net/tcp6"})
    if (listenerInode(proc / table, port)) return true;
  return false;
}

std::optional<fs::path> ResourceHolders::homeOf(pid_t pid, const fs::path& proc) {
  std::ifstream in(proc / std::to_string(pid) / "environ", std::ios::binary);
  constexpr std::string_view key = "HOME=";
  for (std::string entry; std::getline(in, entry, '\0');)
    if (entry.starts_with(key) && entry.size() > key.size()) return fs::path(entry.substr(key.size()));
  return std::nullopt;
}

std::optional<ResourceHolder> ResourceHolders::locking(const fs::path& file, const fs::path& proc) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  char device[64];
  std::snprintf(device, sizeof device, "%02x:%02x:%lu", ::major(st.st_dev), ::minor(st.st_dev),
                static_cast<unsigned long>(st.st_ino));
  std::ifstream in(proc / "locks");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, kind, mode, access, where;
    long pid = 0;
    if (!(fields >> slot >> kind >> mode >> access >> pid >> where)) continue;
    // A waiting request ("->") names a process that does not hold the lock.
    if (kind != "FLOCK" || where != device || pid <= 0) continue;
    return ResourceHolder{static_cast<pid_t>(pid), commandName(proc, static_cast<pid_t>(pid))};
  }
  return std::nullopt;
}

}  // namespace corvane
