#include "CorvaneCore/Services/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fs = std::filesystem;

namespace corvane::LogFile {

namespace {
fs::path generation(const fs::path& url, int k) { return fs::path(url.string() + "." + std::to_string(k)); }
}  // namespace

std::optional<std::string> append(std::string_view data, const fs::path& url) {
  int fd = ::open(url.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) {
    int openErr = errno;
    struct stat st {};
    if (::stat(url.c_str(), &st) == 0) return std::strerror(openErr);
    fd = ::open(url.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return std::strerror(errno);
  }
  auto error = write(data, fd);
  ::close(fd);
  return error;
}

std::optional<std::string> write(std::string_view data, int fd) {
  if (::lseek(fd, 0, SEEK_END) < 0) return std::strerror(errno);
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::strerror(errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

std::optional<std::string> rotateIfNeeded(const fs::path& url, int64_t limit) {
  struct stat st {};
  if (::stat(url.c_str(), &st) != 0) return std::nullopt;
  if (!LogRotation::shouldRotate(static_cast<int64_t>(st.st_size), limit)) return std::nullopt;
  return rotate(url, LogRotation::generations);
}

std::optional<std::string> rotate(const fs::path& url, int generations) {
  if (generations < 1) generations = 1;
  ::unlink(generation(url, generations).c_str());
  for (int k = generations - 1; k >= 1; --k) {
    auto from = generation(url, k);
    struct stat st {};
    if (::stat(from.c_str(), &st) == 0) ::rename(from.c_str(), generation(url, k + 1).c_str());
  }
  if (::rename(url.c_str(), generation(url, 1).c_str()) != 0) return std::strerror(errno);
  return std::nullopt;
}

}  // namespace corvane::LogFile
