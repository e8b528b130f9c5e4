#pragma once
// The host log: each line is the local time ("yyyy-MM-dd HH:mm:ss"), a blank
// and the message. It goes to standard error at once and, on the logger's own
// writer, to ~/Library/Logs/MacCorvane.log, rotated at 8,000,000 bytes.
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

  // Callable from any thread; never waits for the file system.
  void log(std::string_view message);
  // Waits until every line logged so far is in the file.
  void flush();

  const std::filesystem::path& url() const { return url_; }
  static std::filesystem::path defaultURL();
  static std::string stamp(HostClock::WallTime t);  // local time

 private:
  void run();
  void writeLine(const std::string& line);

  std::filesystem::path url_;
  ErrorSink errorSink_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<std::string> pending_;
  bool stopping_ = false;
  bool busy_ = false;
  bool failing_ = false;  // touched only by the writer
  std::thread writer_;
};

}  // namespace corvane
