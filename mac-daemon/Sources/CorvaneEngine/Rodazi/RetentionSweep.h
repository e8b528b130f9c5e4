#pragma once
// How long the assistant instance's JSON-lines logs and cache files are kept,
// and the file operations that keep them so: trimming a log by the time in each
// line, purging old files from a folder, and appending a line to a log. Every
// trim and every append of the process holds one lock, so an append that
// arrives during a trim lands after the rewritten file is in place.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "platform/Result.h"

namespace corvane {

struct RodaziInstance;

struct RetentionSweep {
  static constexpr int days = 2;           // ordinary logs and cached files
  static constexpr int dispatchDays = 30;  // the dispatch log
  // Serialises every trimJSONL and appendLine of the process, whatever the file.
  static std::mutex& fileLock();

  struct TrimmedLog {
    std::filesystem::path url;
    int days;
    std::string timeKey;
    std::string name;  // the log's name in the scheduler's log line
    bool operator==(const TrimmedLog&) const = default;
  };

  // The tool, action, judge, effort and dispatch logs of the instance.
  static std::vector<TrimmedLog> trimmedLogs(const RodaziInstance& instance);
  static HostClock::WallTime cutoff(HostClock::WallTime now, int days);

  // Drops the lines whose time under `timeKey` (Unix seconds, or an internet
  // date-time without fractions) is before `keepingAfter`; every line it cannot
  // read stays in its place. Returns how many lines went. A missing or
  // unreadable file is 0; a file with nothing to drop is left untouched;
  // otherwise it is replaced atomically and keeps its permission bits.
  static platform::Result<int64_t> trimJSONL(const std::filesystem::path& file, HostClock::WallTime keepingAfter,
                                             std::string_view timeKey);
  // Deletes the folder's regular files (links are none) last modified before
  // `before`, not descending; a folder that cannot be listed is 0.
  static platform::Result<int64_t> purgeFiles(const std::filesystem::path& folder, HostClock::WallTime before);
  // Appends the bytes as given (the caller ends its line), creating missing
  // folders and the file, owner-only, when needed.
  static std::optional<platform::PlatformError> appendLine(std::string_view data, const std::filesystem::path& file);
};

}  // namespace corvane
