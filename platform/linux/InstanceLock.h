#pragma once
// One running copy of the host per user: an advisory lock on a file in the
// host's folder, held for the life of the process (the kernel drops it when the
// process ends, however it ends).
#include <filesystem>
#include <optional>

namespace platform {

class InstanceLock {
 public:
  // The lock, or nothing when another process holds it (or the file cannot be made).
  static std::optional<InstanceLock> tryAcquire(const std::filesystem::path& path);
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace platform
