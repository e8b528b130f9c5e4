#include "CorvaneCore/Files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"

namespace fs = std::filesystem;

namespace corvane::Files {

bool ensureFolder(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return true;
  if (path.has_parent_path() && path.parent_path() != path && !ensureFolder(path.parent_path())) return false;
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return fs::is_directory(path, ec);
}

std::vector<fs::directory_entry> folderItems(const fs::path& folder, std::error_code& error) {
  std::vector<fs::directory_entry> out;
  error.clear();
  // The error-code forms throughout: a range-for's step throws when a read fails.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) out.push_back(*it);
  if (error) out.clear();
  return out;
}

std::optional<std::string> writeAtomically(const fs::path& path, std::string_view data, Access access) {
  return writeAtomically(path, data, access == Access::ownerOnly ? fs::perms(0600) : fs::perms(0644));
}

std::optional<std::string> writeAtomically(const fs::path& path, std::string_view data, fs::perms perms) {
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  if (!ensureFolder(folder)) return "cannot create folder " + folder.string();
  auto suffix = Hex::encode(Crypto::randomBytes(6));
  fs::path temp = folder / ("." + path.filename().string() + "." + suffix + ".tmp");
  const auto mode = static_cast<mode_t>(perms & fs::perms::mask);
  // Created owner-only whatever the bits asked for, then given them before the first byte,
  // since the umask may have narrowed them.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0600);
  if (fd < 0) return std::string("cannot create ") + temp.string() + ": " + std::strerror(errno);
  ::fchmod(fd, mode);
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string err = std::strerror(errno);
      ::close(fd);
      ::unlink(temp.c_str());
      return "cannot write " + path.string() + ": " + err;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    std::string err = std::strerror(errno);
    ::unlink(temp.c_str());
    return "cannot sync " + path.string() + ": " + err;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    std::string err = std::strerror(errno);
    ::unlink(temp.c_str());
    return "cannot replace " + path.string() + ": " + err;
  }
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return std::nullopt;
}

int openRegular(const fs::path& path, Links links) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  // Reads of a regular file never block; the flag is dropped all the same so that later reads
  // behave as plain ones.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::optional<std::string> read(const fs::path& path, std::size_t maxBytes, Links links, Special special) {
  const int fd = special == Special::read
                     ? ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0))
                     : openRegular(path, links);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > maxBytes)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  // Files of the kernel (/proc, /sys) tell no size: the bound is kept as they are read.
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > maxBytes) {
      ::close(fd);
      return std::nullopt;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace corvane::Files

namespace corvane::Paths {

fs::path home() {
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return fs::path(pw->pw_dir);
  return fs::path("/tmp");
}

std::string expandingTilde(std::string_view path, const std::string& home) {
  if (!path.starts_with('~')) return std::string(path);
  const auto slash = path.find('/');
  const std::string_view name = path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
  const std::string_view rest = slash == std::string_view::npos ? std::string_view{} : path.substr(slash);
  if (name.empty()) return home + std::string(rest);
  const std::string user(name);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (!found || !found->pw_dir || !*found->pw_dir) return std::string(path);
  return std::string(found->pw_dir) + std::string(rest);
}

fs::path applicationSupport() { return home() / "Library" / "Application Support" / "Vorn"; }

fs::path logs() { return home() / "Library" / "Logs"; }

}  // namespace corvane::Paths
