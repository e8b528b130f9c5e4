#include "CorvaneEngine/Rodazi/FullDiskAccess.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace corvane::FullDiskAccess {

namespace {
std::mutex probeLock;
std::string& probePath() {
  static std::string path = defaultProbe;
  return path;
}
}  // namespace

std::string probe() {
  std::lock_guard guard(probeLock);
  return probePath();
}

void setProbe(std::string path) {
  std::lock_guard guard(probeLock);
  probePath() = std::move(path);
}

bool opens(const std::string& path) {
  // Only whether the system lets it be opened: without waiting, so that a FIFO put in the probe's
  // place answers at once instead of holding the check for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);  // a failure to close changes nothing
  return true;
}

bool isGranted() { return opens(probe()); }

}  // namespace corvane::FullDiskAccess
