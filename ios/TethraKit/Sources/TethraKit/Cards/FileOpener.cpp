#include "TethraKit/Cards/FileOpener.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace tethra {

namespace fs = std::filesystem;

namespace {
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}
}  // namespace

std::optional<std::string> FileOpener::refusal(const std::string& path) {
  struct stat st{};
  // The file itself, not what a link points at: a link is refused like a program.
  if (::lstat(path.c_str(), &st) != 0) return std::string(missing);
  if (!S_ISREG(st.st_mode)) return std::string(refusedProgram);
  if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return std::string(refusedProgram);
  if (lower(fs::path(path).extension().string()) == ".desktop") return std::string(refusedProgram);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::string(missing);
  unsigned char head[4] = {};
  const auto n = ::read(fd, head, sizeof head);
  ::close(fd);
  if (n >= 2 && head[0] == '#' && head[1] == '!') return std::string(refusedProgram);
  if (n >= 4 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') return std::string(refusedProgram);
  return std::nullopt;
}

std::optional<std::string> FileOpener::open(const std::string& path) const {
  if (auto why = refusal(path)) return why;
  if (!launch_ || !launch_(path)) return std::string(couldNotOpen);
  return std::nullopt;
}

std::optional<std::string> ShareSink::saveCopy(const std::string& from, const std::string& to) {
  std::error_code error;
  const fs::path target(to);
  if (fs::is_directory(target, error)) return "A folder already has that name.";
  const fs::path temporary = target.parent_path() / ("." + target.filename().string() + ".saving");
  fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, error);
  if (!error) {
    // The Mac's file may carry no execute bits here either, whatever the copy met.
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                   fs::perms::others_read, fs::perm_options::replace, error);
  }
  if (!error) fs::rename(temporary, target, error);
  if (error) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return "The copy could not be saved: " + error.message() + ".";
  }
  return std::nullopt;
}

std::optional<std::string> ShareSink::share(const std::string& path) {
  auto to = chooseDestination(fs::path(path).filename().string());
  if (!to) return std::nullopt;
  return saveCopy(path, *to);
}

}  // namespace tethra
