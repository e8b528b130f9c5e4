#include "CorvaneEngine/Files/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "CorvaneCore/Files.h"

namespace corvane::FileManager {

namespace {

namespace fs = std::filesystem;

// Closes a descriptor however the copy ends.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int f) : fd(f) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

int copyBytes(int from, int to) {
  for (;;) {
    const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (n == 0) return 0;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return errno;
    break;  // the kernel cannot do it here: plain reads and writes
  }
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += w;
    }
  }
}

// Copies one item to a path that must not exist. `created` tells whether `to`
// was made by this call (so a failure may remove it).
int copyItem(const Path& from, const Path& to, bool& created) {
  created = false;
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return errno;
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (S_ISLNK(st.st_mode)) {
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = ::readlink(from.c_str(), target.data(), target.size() - 1);
    if (n < 0) return errno;
    target[static_cast<size_t>(n)] = '\0';
    if (::symlink(target.data(), to.c_str()) != 0) return errno;
    created = true;
    ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return 0;
  }
  if (S_ISDIR(st.st_mode)) {
    if (::mkdir(to.c_str(), 0700) != 0) return errno;
    created = true;
    std::error_code ec;
    for (fs::directory_iterator it(from, ec), end; it != end; it.increment(ec)) {
      if (ec) break;
      bool inner = false;
      if (int e = copyItem(it->path(), to / it->path().filename(), inner)) return e;
    }
    if (ec) return ec.value();
    if (::chmod(to.c_str(), st.st_mode & 07777) != 0) return errno;
    ::utimensat(AT_FDCWD, to.c_str(), times, 0);
    return 0;
  }
  if (!S_ISREG(st.st_mode)) return ENOTSUP;
  // Opened as a regular file once more: what was checked may have been swapped for a FIFO since.
  Descriptor in(Files::openRegular(from, Files::Links::refuse));
  if (in.fd < 0) return errno;
  Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.fd < 0) return errno;
  created = true;
  if (int e = copyBytes(in.fd, out.fd)) return e;
  if (::fchmod(out.fd, st.st_mode & 07777) != 0) return errno;
  ::futimens(out.fd, times);
  return 0;
}

// A rename that refuses a taken target, also where the disk does not offer
// that refusal itself: a hard link for a file, our own empty folder for a folder.
int renameNoReplace(const Path& from, const Path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  if (error != EINVAL && error != ENOSYS) return error;
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) {
    if (::mkdir(to.c_str(), 0700) != 0) return errno;
    // Replaces only the empty folder made just now; anything put into it makes this fail.
    if (::rename(from.c_str(), to.c_str()) != 0) {
      const int e = errno;
      ::rmdir(to.c_str());
      return e;
    }
    return 0;
  }
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (::unlink(from.c_str()) != 0) return errno;
  return 0;
}

std::pair<std::string, std::string> trashNameParts(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

std::string describe(int error, std::string_view verb, const Path& item, const Path& target) {
  if (error == EEXIST || error == ENOTEMPTY) {
    return "an item named " + target.filename().string() + " already exists in " +
           target.parent_path().filename().string();
  }
  return item.filename().string() + " couldn't be " + std::string(verb) + ": " +
         std::generic_category().message(error);
}

std::optional<Failure> move(const Path& from, const Path& to) {
  int error = renameNoReplace(from, to);
  if (error == EXDEV) {
    bool created = false;
    error = copyItem(from, to, created);
    if (error) {
      std::error_code ec;
      if (created) fs::remove_all(to, ec);
    } else {
      std::error_code ec;
      fs::remove_all(from, ec);
      if (ec) error = ec.value();
    }
  }
  if (!error) return std::nullopt;
  return Failure{error, describe(error, "moved", from, to)};
}

std::optional<Failure> copy(const Path& from, const Path& to) {
  bool created = false;
  const int error = copyItem(from, to, created);
  if (!error) return std::nullopt;
  if (created) {
    std::error_code ec;
    fs::remove_all(to, ec);
  }
  return Failure{error, describe(error, "copied", from, to)};
}

std::optional<Failure> createFolder(const Path& at) {
  if (::mkdir(at.c_str(), 0755) == 0) return std::nullopt;
  const int error = errno;
  return Failure{error, describe(error, "created", at, at)};
}

Path trashFor(const Path& item, const FolderPolicy& policy) {
  const auto& volumes = policy.volumes();
  if (policy.isInside(item, volumes) && item != volumes) {
    auto relative = item.lexically_relative(volumes);
    if (!relative.empty() && relative.begin()->native() != "..") {
      const Path root = volumes / *relative.begin();
      if (root != item) return TrashPlaces::volume(root, policy.uid()).url;
    }
  }
  return policy.trash();
}

std::optional<Failure> trash(const Path& item, const FolderPolicy& policy) {
  const Path bin = trashFor(item, policy);
  std::error_code ec;
  if (!fs::is_directory(bin, ec)) {
    fs::create_directories(bin, ec);
    if (ec) return Failure{ec.value(), describe(ec.value(), "moved to the Trash", item, bin / item.filename())};
    fs::permissions(bin, fs::perms::owner_all, ec);
  }
  const auto name = item.filename().string();
  const auto [stem, ext] = trashNameParts(name);
  int error = 0;
  for (int n = 1; n <= 10000; ++n) {
    const Path target = n == 1 ? bin / name : bin / (stem + " " + std::to_string(n) + ext);
    error = renameNoReplace(item, target);
    if (error != EEXIST && error != ENOTEMPTY) break;
  }
  if (!error) return std::nullopt;
  return Failure{error, item.filename().string() + " couldn't be moved to the Trash: " +
                            std::generic_category().message(error)};
}

}  // namespace corvane::FileManager
