#include "platform/FileFacts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/PropertyList.h"
#include "platform/UniformTypes.h"

namespace platform::FileFacts {

namespace {

std::mutex& markedMountsLock() {
  static std::mutex m;
  return m;
}
std::set<Path>& markedMounts() {
  static std::set<Path> s;
  return s;
}

bool markedMounted(const Path& path) {
  std::error_code ec;
  Path real = std::filesystem::weakly_canonical(path, ec);
  if (ec) real = path.lexically_normal();
  std::lock_guard lock(markedMountsLock());
  return markedMounts().contains(real);
}

FileValues::Instant statxInstant(const statx_timestamp& t) {
  return FileValues::Instant(std::chrono::duration_cast<FileValues::Instant::duration>(
      std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
}

bool underICloud(const Path& path) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return false;
  std::string root = home;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  root += "/Library/Mobile Documents/";
  const auto& p = path.native();
  return p.size() > root.size() && p.compare(0, root.size(), root) == 0;
}

bool mountRoot(const Path& path, const struct statx& sx) {
  if ((sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  struct stat self {}, parent {};
  if (::stat(path.c_str(), &self) != 0 || ::stat((path / "..").c_str(), &parent) != 0) return false;
  return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

}  // namespace

std::optional<FileValues> values(const Path& path) {
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
    return std::nullopt;
  FileValues v;
  const auto mode = sx.stx_mode;
  v.isSymbolicLink = S_ISLNK(mode);
  v.isDirectory = S_ISDIR(mode);
  const std::string name = path.filename().native();
  v.isHidden = !name.empty() && name.front() == '.';
  v.isUbiquitousItem = underICloud(path);
  v.modified = statxInstant(sx.stx_mtime);
  if ((sx.stx_mask & STATX_BTIME) != 0) v.created = statxInstant(sx.stx_btime);
  const auto ext = UniformTypes::pathExtension(name);
  const UniformType* type = nullptr;
  if (v.isDirectory) {
    v.isVolume = markedMounted(path) || mountRoot(path, sx);
    if (!ext.empty()) {
      const auto* t = UniformTypes::withExtension(ext, "public.directory");
      if (t && UniformTypes::conforms(t->identifier, "com.apple.package")) type = t;
    }
    v.isPackage = type != nullptr;
    v.isApplication = type && UniformTypes::conforms(type->identifier, "com.apple.application-bundle");
    if (!type) type = UniformTypes::withIdentifier(v.isVolume ? "public.volume" : "public.folder");
  } else {
    v.size = static_cast<int64_t>(sx.stx_size);
    if (v.isSymbolicLink)
      type = UniformTypes::withIdentifier("public.symlink");
    else if (!ext.empty())
      type = UniformTypes::withExtension(ext);
  }
  if (type) {
    v.contentType = std::string(type->identifier);
    v.typeDescription = std::string(type->description);
  }
  return v;
}

bool isMountPoint(const Path& path) {
  if (markedMounted(path)) return true;
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS, &sx) != 0 || !S_ISDIR(sx.stx_mode)) return false;
  return mountRoot(path, sx);
}

std::optional<VolumeValues> volume(const Path& path) {
  struct statvfs fs {};
  if (::statvfs(path.c_str(), &fs) != 0) return std::nullopt;
  VolumeValues v;
  v.isVolume = isMountPoint(path);
  const auto unit = static_cast<int64_t>(fs.f_frsize ? fs.f_frsize : fs.f_bsize);
  v.total = static_cast<int64_t>(fs.f_blocks) * unit;
  v.available = static_cast<int64_t>(fs.f_bavail) * unit;
  std::error_code ec;
  Path real = std::filesystem::canonical(path, ec);
  if (ec) real = path;
  const auto last = real.filename().native();
  if (!last.empty()) v.name = last;
  return v;
}

bool isLocal(const Path& path) {
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x65735546UL:  // FUSE (sshfs and other remote mounts)
      return false;
    default:
      return true;
  }
}

std::optional<std::string> bundleIdentifier(const Path& path) {
  const auto info = PropertyList::bundleInfo(path);
  if (!info) return std::nullopt;
  const auto it = info->find("CFBundleIdentifier");
  auto identifier = it == info->end() ? std::nullopt : textValue(it->second);
  if (identifier && identifier->empty()) return std::nullopt;
  return identifier;
}

std::optional<std::vector<std::string>> attributeNames(const Path& path) {
  ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
  if (size < 0) return std::nullopt;
  std::string buffer(static_cast<std::size_t>(size), '\0');
  if (size > 0) {
    size = ::llistxattr(path.c_str(), buffer.data(), buffer.size());
    if (size < 0) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(size));
  }
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < buffer.size()) {
    auto end = buffer.find('\0', start);
    if (end == std::string::npos) end = buffer.size();
    std::string name = buffer.substr(start, end - start);
    if (name.starts_with("user.") && name.size() > 5) names.push_back(name.substr(5));
    start = end + 1;
  }
  return names;
}

std::optional<std::string> attribute(const Path& path, const std::string& name) {
  const std::string full = "user." + name;
  ssize_t size = ::lgetxattr(path.c_str(), full.c_str(), nullptr, 0);
  if (size < 0) return std::nullopt;
  std::string value(static_cast<std::size_t>(size), '\0');
  if (size > 0) {
    size = ::lgetxattr(path.c_str(), full.c_str(), value.data(), value.size());
    if (size < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(size));
  }
  return value;
}

bool setAttribute(const Path& path, const std::string& name, const std::string& value) {
  const std::string full = "user." + name;
  return ::lsetxattr(path.c_str(), full.c_str(), value.data(), value.size(), 0) == 0;
}

void markMounted(const Path& path) {
  std::error_code ec;
  Path real = std::filesystem::weakly_canonical(path, ec);
  std::lock_guard lock(markedMountsLock());
  markedMounts().insert(ec ? path.lexically_normal() : real);
}

void unmarkMounted(const Path& path) {
  std::error_code ec;
  Path real = std::filesystem::weakly_canonical(path, ec);
  std::lock_guard lock(markedMountsLock());
  markedMounts().erase(ec ? path.lexically_normal() : real);
}

}  // namespace platform::FileFacts
