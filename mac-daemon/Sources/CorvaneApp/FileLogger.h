#pragma once
// The host log: each line is the local time ("yyyy-MM-dd HH:mm:ss"), a blank
// and the message. The logger's own writer copies it to standard error and to
// ~/Library/Logs/MacCorvane.log, rotated at 8,000,000 bytes, so a caller never
// waits for either; past `maxPending` waiting lines new ones are dropped and
// counted, and the count gets a line of its own once the writer catches up.
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "CorvaneCore/HostClock.h"

namespace corvane {

class FileLogger {
 public:
  // Where the logger's own failures and every line's copy go (standard error).
  using ErrorSink = std::function<void(std::string_view)>;

  FileLogger();
  FileLogger(std::filesystem::path url, ErrorSink errorSink);
  ~FileLogger();  // writes what is queued, then stops
  FileLogger(const FileLogger&) = delete;
  FileLogger& operator=(const FileLogger&) = delete;

  static constexpr std::size_t maxPending = 4096;
  // The name of the writer's thread, which carries every file write.
  static constexpr std::string_view queueLabel = "corvane.log";

  // Callable from any thread; never waits for the file system or standard error.
  void log(std::string_view message);
  // Waits until every line logged so far is in the file.
  void flush();

  const std::filesystem::path& url() const { return url_; }
  static std::filesystem::path defaultURL();
  static std::string stamp(HostClock::WallTime t);  // local time

 private:
  void run();
  void writeLine(const std::string& line);
  static std::string stamped(std::string_view message);

  std::filesystem::path url_;
  ErrorSink errorSink_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<std::string> pending_;
  bool stopping_ = false;
  bool busy_ = false;
  int64_t dropped_ = 0;
  bool failing_ = false;  // touched only by the writer
  std::thread writer_;
};

}  // namespace corvane
