#pragma once
// The kit's one log. Every component hands it finished lines; each goes to the
// system logger at once and, stamped with the local time, to a text file that
// rotates by size. The caller never waits for the disk and never learns of a
// logging failure.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "CorvaneCore/HostClock.h"

namespace tethra {

// The file side of the log: each line opens the file for appending (creating
// it, and its folders, when missing), writes in one call and closes. The file
// is always opened for appending, never rewritten whole, because the host, the
// assistant's app and a device may share it: a whole-content write could cut
// another writer's lines.
class ViewerLogFile {
 public:
  explicit ViewerLogFile(std::string path);
  const std::string& path() const { return path_; }
  // The path with ".1" after it.
  const std::string& rotatedPath() const { return rotated_; }
  // Rotates when the file is above `ViewerLog::rotateAbove` bytes, then appends
  // the bytes. Failures leave the file as it was and are not reported.
  void write(std::string_view fileLine) noexcept;

 private:
  void rotateIfNeeded() noexcept;
  std::string path_;
  std::string rotated_;
};

// One serial worker that writes queued lines to one file in queue order, each
// line on its own: the rotation test, then one open, append and close, so a
// line is on disk as soon as the worker has run it and the file outgrows its
// bound by one line at most.
class ViewerLogQueue {
 public:
  explicit ViewerLogQueue(std::string path);
  ~ViewerLogQueue();  // writes what is queued, then stops
  ViewerLogQueue(const ViewerLogQueue&) = delete;
  ViewerLogQueue& operator=(const ViewerLogQueue&) = delete;

  const ViewerLogFile& file() const { return file_; }
  void enqueue(std::string fileLine) noexcept;
  // Returns once every line queued before the call is written.
  void flush() noexcept;

 private:
  void run();
  ViewerLogFile file_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<std::string> pending_;
  uint64_t queued_ = 0;
  uint64_t written_ = 0;
  bool stopping_ = false;
  bool workerIdle_ = false;
  std::thread worker_;
};

namespace ViewerLog {

// The system logger's identity: the ident, and the category each line carries.
inline constexpr std::string_view subsystem = "com.qorm.vorn.viewer";
inline constexpr std::string_view category = "flow";
// Above this many bytes the file moves to its ".1" name before the next line.
inline constexpr int64_t rotateAbove = 2'000'000;

// Callable from any thread; returns at once. Hands the line to the system
// logger and stamps it on the caller's thread, then queues its file write;
// the queue's worker appends the lines to the file in order.
void log(std::string_view line) noexcept;
// The same for "[tag] line", a component's line under its tag.
void log(std::string_view tag, std::string_view line) noexcept;

// The log file's path, decided once on first use: $VORN_VIEWER_LOG unchanged
// when set, else $HOME/Library/Logs/VornViewer.log.
const std::string& filePath();
// The rule behind filePath(): the override unchanged when set (even empty is
// not "set": an empty value falls back), else the home folder's log; nothing
// when neither is known.
std::optional<std::string> resolvePath(const char* override, const char* home);
// The rotated file: the path with ".1" after it.
std::string rotatedPath();

// "yyyy-MM-dd HH:mm:ss.SSS" in the local time zone.
std::string stamp(corvane::HostClock::WallTime t);
// The file's form of a line: stamp, one blank, the line, a line feed.
std::string fileLine(corvane::HostClock::WallTime t, std::string_view line);

// Hands one line, as the caller gave it, to the system logger.
void toSystemLog(std::string_view line) noexcept;

// Waits until every line queued before the call is on disk (for tests and
// for a process about to end).
void flush() noexcept;

}  // namespace ViewerLog

}  // namespace tethra
