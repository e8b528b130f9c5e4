#pragma once
// Plain-text log files that grow one line at a time and never fill the disk:
// append (creating the file when missing) and rotation by size into numbered
// generations beside the file ("name.1" newest ... "name.5" oldest).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct LogRotation {
  static constexpr int64_t maxBytes = 8'000'000;  // decimal, not 8 MiB
  static constexpr int generations = 5;
  static bool shouldRotate(int64_t currentSize, int64_t limit) { return currentSize >= limit; }
};

namespace LogFile {

// Appends `data` at the end of the file. A missing file is created; a file that
// exists but cannot be opened, or a failed write, gives the error's description.
std::optional<std::string> append(std::string_view data, const std::filesystem::path& url);
// Appends `data` through an open file descriptor: moves to the file's end first, so a handle
// left anywhere in the file never overwrites; a failed move or write gives its description.
std::optional<std::string> write(std::string_view data, int fd);
// Rotates when the file is at least `limit` bytes. Gives a description only when
// moving the file itself to ".1" failed; a missing or unreadable file gives none.
std::optional<std::string> rotateIfNeeded(const std::filesystem::path& url, int64_t limit);
std::optional<std::string> rotate(const std::filesystem::path& url, int generations);

}  // namespace LogFile
}  // namespace corvane
