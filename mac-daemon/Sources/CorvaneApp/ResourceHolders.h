#pragma once
// Which process holds a TCP port or a lock file, as far as this user may see:
// read from /proc (the listening sockets of /proc/net/tcp and tcp6, the
// flock records of /proc/locks, each process's descriptors). Used to say what
// stands in the way when the host cannot take its port or its instance lock.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace corvane {

struct ResourceHolder {
  pid_t pid = 0;
  std::string name;  // the process's command name ("CorvaneApp", "nc"), empty when unreadable
  // "CorvaneApp (pid 412)".
  std::string text() const;
};

class ResourceHolders {
 public:
  // The process listening on `port` (IPv4 or IPv6, any address); none when no
  // listener is found or its process is not this user's to read.
  static std::optional<ResourceHolder> listening(uint16_t port, const std::filesystem::path& proc = "/proc");
  // The process holding a flock on `file`; none when nobody holds one or the record is unreadable.
  static std::optional<ResourceHolder> locking(const std::filesystem::path& file,
                                               const std::filesystem::path& proc = "/proc");
  // Whether anything listens on `port` (IPv4 or IPv6), whoever's it is.
  static bool listens(uint16_t port, const std::filesystem::path& proc = "/proc");
  // The HOME a process was started with; none when its environment is not this user's to read.
  static std::optional<std::filesystem::path> homeOf(pid_t pid, const std::filesystem::path& proc = "/proc");
  // The process that has the socket `inode` open, scanning every readable process.
  static std::optional<ResourceHolder> socketOwner(unsigned long inode, const std::filesystem::path& proc = "/proc");
};

}  // namespace corvane
