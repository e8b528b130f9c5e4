#include "CorvaneApp/FileLogger.h"

#include <unistd.h>

#include <ctime>
#include <utility>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/Services/LogFile.h"
#include "CorvaneCore/Services/LogLine.h"
#include "CorvaneCore/ThreadPriority.h"

namespace corvane {

namespace {
void writeStderr(std::string_view s) {
  const char* p = s.data();
  std::size_t left = s.size();
  while (left > 0) {
    ssize_t n = ::write(2, p, left);
    if (n <= 0) return;  // a failing standard error is ignored
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}
}  // namespace

std::filesystem::path FileLogger::defaultURL() { return Paths::logs() / "MacCorvane.log"; }

std::string FileLogger::stamp(HostClock::WallTime t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(t));
  std::tm local{};
  ::localtime_r(&secs, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return buf;
}

FileLogger::FileLogger() : FileLogger(defaultURL(), writeStderr) {}

FileLogger::FileLogger(std::filesystem::path url, ErrorSink errorSink)
    : url_(std::move(url)), errorSink_(std::move(errorSink)) {
  // The writer is the log's queue: named for it, at the pool's level (no level of its own).
  writer_ = std::thread([this] {
    ThreadPriority::applyToThisThread(QueuePriority::unspecified, std::string(queueLabel));
    run();
  });
}

FileLogger::~FileLogger() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (writer_.joinable()) writer_.join();
}

std::string FileLogger::stamped(std::string_view message) {
  std::string line = stamp(HostClock::wallNow());
  line += ' ';
  line += LogLine::escaped(message.size() > LogLine::longestMessage
                               ? LogLine::cut(message, LogLine::longestMessage, LogLine::longestMessage)
                               : std::string(message));
  line += '\n';
  return line;
}

void FileLogger::log(std::string_view message) {
  std::string line = stamped(message);
  {
    std::lock_guard lock(mutex_);
    if (pending_.size() >= maxPending) {
      ++dropped_;
      return;
    }
    pending_.push_back(std::move(line));
  }
  wake_.notify_one();
}

void FileLogger::flush() {
  std::unique_lock lock(mutex_);
  drained_.wait(lock, [this] { return pending_.empty() && !busy_; });
}

void FileLogger::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
    if (pending_.empty() && stopping_) return;
    std::string line = std::move(pending_.front());
    pending_.pop_front();
    // Caught up after a flood: how many lines it cost is written after the last kept one.
    const int64_t dropped = pending_.empty() ? std::exchange(dropped_, 0) : 0;
    busy_ = true;
    lock.unlock();
    writeLine(line);
    if (dropped > 0) writeLine(stamped("log: " + std::to_string(dropped) + " linha(s) descartada(s) com a fila cheia"));
    lock.lock();
    busy_ = false;
    if (pending_.empty()) drained_.notify_all();
  }
}

void FileLogger::writeLine(const std::string& line) {
  if (errorSink_) errorSink_(line);
  if (auto failure = LogFile::rotateIfNeeded(url_, LogRotation::maxBytes)) {
    if (errorSink_) errorSink_("rotação do log falhou: " + *failure + "\n");
  }
  if (auto failure = LogFile::append(line, url_)) {
    if (!failing_) {
      failing_ = true;
      if (errorSink_) errorSink_("gravar o log falhou: " + *failure + "\n");
    }
  } else {
    failing_ = false;
  }
}

}  // namespace corvane
