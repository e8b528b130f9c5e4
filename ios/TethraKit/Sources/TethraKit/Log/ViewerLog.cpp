#include "TethraKit/Log/ViewerLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "CorvaneCore/ThreadPriority.h"

namespace tethra {

namespace {

// Writes all bytes in as few calls as the kernel allows; with O_APPEND a
// regular file takes one line in one call, so concurrent writers never interleave.
bool viewerLogWriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

int viewerLogOpen(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

// Whether the system logger's socket is there. Without it the C library's
// syslog drops the line anyway, after making, connecting and closing a socket.
bool viewerLogSystemLoggerListens() {
#ifdef _PATH_LOG
  struct stat st {};
  return ::stat(_PATH_LOG, &st) == 0 && S_ISSOCK(st.st_mode);
#else
  return true;
#endif
}

}  // namespace

ViewerLogFile::ViewerLogFile(std::string path) : path_(std::move(path)), rotated_(path_ + ".1") {}

void ViewerLogFile::rotateIfNeeded() noexcept {
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) return;
  if (st.st_size <= ViewerLog::rotateAbove) return;
  ::unlink(rotated_.c_str());
  ::rename(path_.c_str(), rotated_.c_str());
}

void ViewerLogFile::write(std::string_view fileLine) noexcept {
  if (path_.empty()) return;
  rotateIfNeeded();
  int fd = viewerLogOpen(path_);
  if (fd < 0 && errno == ENOENT) {
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::path(path_).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    fd = viewerLogOpen(path_);
  }
  if (fd < 0) return;
  viewerLogWriteAll(fd, fileLine);
  ::close(fd);
}

ViewerLogQueue::ViewerLogQueue(std::string path) : file_(std::move(path)), worker_([this] { run(); }) {}

ViewerLogQueue::~ViewerLogQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

void ViewerLogQueue::enqueue(std::string fileLine) noexcept {
  // The worker sleeps only while the queue is empty (it looks before it
  // waits, under the lock), so only the line that ends that sleep has to wake
  // it. Whether it sleeps is read under the lock, as the worker writes it.
  bool wake;
  {
    std::lock_guard lock(mutex_);
    const bool wasEmpty = pending_.empty();
    try {
      pending_.push_back(std::move(fileLine));
    } catch (...) {
      return;
    }
    ++queued_;
    wake = wasEmpty && workerIdle_;
  }
  if (wake) wake_.notify_one();
}

void ViewerLogQueue::flush() noexcept {
  std::unique_lock lock(mutex_);
  uint64_t target = queued_;
  drained_.wait(lock, [&] { return written_ >= target; });
}

void ViewerLogQueue::run() {
  // The log's own serial queue, with no priority of its own.
  corvane::ThreadPriority::applyToThisThread(corvane::QueuePriority::unspecified, "vorn.viewer.log");
  std::unique_lock lock(mutex_);
  for (;;) {
    workerIdle_ = true;
    wake_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
    workerIdle_ = false;
    if (pending_.empty()) return;  // stopping, and all written
    // Each line is written by itself, so the rotation test runs before every
    // line and each line is on disk before the next one is taken.
    while (!pending_.empty()) {
      std::string line = std::move(pending_.front());
      pending_.pop_front();
      lock.unlock();
      file_.write(line);
      lock.lock();
      ++written_;
      drained_.notify_all();
    }
  }
}

namespace ViewerLog {

namespace {

// Made on first use and kept for the life of the process, so no worker is
// torn down while another static's destructor may still log.
ViewerLogQueue& sharedQueue() {
  static ViewerLogQueue* queue = [] {
    auto* q = new ViewerLogQueue(filePath());
    std::atexit([] { sharedQueue().flush(); });
    return q;
  }();
  return *queue;
}

void openSystemLog() {
  static const bool opened = [] {
    // The ident string must outlive every syslog call: a literal does.
    ::openlog("com.qorm.vorn.viewer", LOG_PID, LOG_USER);
    return true;
  }();
  (void)opened;
}

// The local-time text of one whole second, cached per thread: formatting the
// zone's fields takes glibc's time-zone lock, which 4 logging threads would
// otherwise contend on every line.
struct ViewerLogSecondCache {
  int64_t second = INT64_MIN;
  char text[32] = {};
};

}  // namespace

std::optional<std::string> resolvePath(const char* override, const char* home) {
  if (override && *override) return std::string(override);
  if (home && *home) return std::string(home) + "/Library/Logs/VornViewer.log";
  return std::nullopt;
}

const std::string& filePath() {
  static const std::string path = resolvePath(std::getenv("VORN_VIEWER_LOG"), std::getenv("HOME")).value_or("");
  return path;
}

std::string rotatedPath() { return filePath() + ".1"; }

namespace {

// Appends "yyyy-MM-dd HH:mm:ss.SSS" for `t` to `out`. Every line is stamped
// on the caller's thread, so the text of the second is kept per thread and
// the milliseconds are written by hand.
void appendStamp(std::string& out, corvane::HostClock::WallTime t) {
  using namespace std::chrono;
  int64_t ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  int64_t second = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  int millis = static_cast<int>(ms - second * 1000);
  thread_local ViewerLogSecondCache cache;
  if (cache.second != second) {
    std::time_t tt = static_cast<std::time_t>(second);
    std::tm tm {};
    if (!::localtime_r(&tt, &tm)) tm = std::tm{};
    std::snprintf(cache.text, sizeof cache.text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    cache.second = second;
  }
  const char fraction[4] = {'.', char('0' + millis / 100), char('0' + millis / 10 % 10), char('0' + millis % 10)};
  out.append(cache.text).append(fraction, sizeof fraction);
}

}  // namespace

std::string stamp(corvane::HostClock::WallTime t) {
  std::string out;
  appendStamp(out, t);
  return out;
}

namespace {

// The file's form of "[tag] line" (no tag: the line alone), made in one allocation.
std::string taggedFileLine(corvane::HostClock::WallTime t, std::string_view tag, std::string_view line) {
  std::string out;
  out.reserve(sizeof "yyyy-MM-dd HH:mm:ss.SSS []  " + tag.size() + line.size());
  appendStamp(out, t);
  out += ' ';
  if (!tag.empty()) out.append("[").append(tag).append("] ");
  out += line;
  out += '\n';
  return out;
}

}  // namespace

std::string fileLine(corvane::HostClock::WallTime t, std::string_view line) { return taggedFileLine(t, {}, line); }

void toSystemLog(std::string_view line) noexcept {
  if (!viewerLogSystemLoggerListens()) return;
  openSystemLog();
  ::syslog(LOG_NOTICE, "%.*s: %.*s", static_cast<int>(category.size()), category.data(),
           static_cast<int>(line.size()), line.data());
}

void log(std::string_view line) noexcept { log({}, line); }

void log(std::string_view tag, std::string_view line) noexcept {
  try {
    if (tag.empty()) {
      toSystemLog(line);
    } else {
      std::string tagged;
      tagged.reserve(tag.size() + line.size() + 3);
      tagged.append("[").append(tag).append("] ").append(line);
      toSystemLog(tagged);
    }
    std::string entry = taggedFileLine(corvane::HostClock::wallNow(), tag, line);
    sharedQueue().enqueue(std::move(entry));
  } catch (...) {
    // Logging never reaches the caller with a failure.
  }
}

void flush() noexcept {
  try {
    sharedQueue().flush();
  } catch (...) {
  }
}

}  // namespace ViewerLog

}  // namespace tethra
