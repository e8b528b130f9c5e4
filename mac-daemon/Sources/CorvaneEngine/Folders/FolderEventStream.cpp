#include "CorvaneEngine/Folders/FolderEventStream.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace corvane {

namespace {

constexpr uint32_t folderWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                               IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// A single file's own writes, attribute changes, rename and deletion.
constexpr uint32_t fileWatchMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

std::string eventParent(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

}  // namespace

struct FolderEventStream::Kernel {
  int fd = -1;
  std::unique_ptr<boost::asio::posix::stream_descriptor> stream;
  std::map<int, std::string> byWatch;  // watch descriptor to canonical path
  std::array<char, 16384> buffer{};
};

std::shared_ptr<FolderEventStream> FolderEventStream::make(Strand strand, OnChange onChange, bool watchesFiles,
                                                           bool batches) {
  return std::shared_ptr<FolderEventStream>(
      new FolderEventStream(std::move(strand), std::move(onChange), watchesFiles, batches));
}

FolderEventStream::FolderEventStream(Strand strand, OnChange onChange, bool watchesFiles, bool batches)
    : strand_(std::move(strand)), onChange_(std::move(onChange)), watchesFiles_(watchesFiles), batches_(batches) {}

FolderEventStream::~FolderEventStream() {
  flush_.cancel();
  close();
}

std::string FolderEventStream::composed(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const auto* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (nfc->isNormalized(source, status) && U_SUCCESS(status)) return std::string(text);
  status = U_ZERO_ERROR;
  const auto result = nfc->normalize(source, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  result.toUTF8String(out);
  return out;
}

std::string FolderEventStream::canonical(const std::filesystem::path& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  std::string text = real ? std::string(real) : path.native();
  std::free(real);
  return composed(text);
}

std::optional<std::string> FolderEventStream::touched(std::string_view path, uint32_t flags,
                                                      const std::map<std::string, std::string>& folders) {
  const std::string p = composed(path);
  if (auto it = folders.find(eventParent(p)); it != folders.end()) return it->second;
  if (auto it = folders.find(p); it != folders.end()) return it->second;
  if ((flags & mustScanSubDirs) != 0) {
    const std::string prefix = p.ends_with('/') ? p : p + "/";
    for (const auto& [folder, key] : folders)
      if (folder.starts_with(prefix)) return key;
  }
  return std::nullopt;
}

std::set<std::string> FolderEventStream::follow(const std::map<std::string, std::filesystem::path>& wanted) {
  // The set changes one folder at a time on the open kernel watch: re-creating it would
  // drop the events already queued for the folders that stay, and a folder deleted since
  // it was first followed could not be watched again, so it would stop being followed early.
  for (auto it = byKey_.begin(); it != byKey_.end();) {
    if (wanted.contains(it->first)) {
      ++it;
      continue;
    }
    forget(it->first, it->second);
    it = byKey_.erase(it);
  }
  if (byKey_.empty() && wanted.empty()) {
    close();
    folders_.clear();
    unopened_.reset();
    return watchedKeys_;
  }
  // The kernel refused a watch for this very set already: only another set tries again.
  if (!kernel_ && unopened_ == wanted) return watchedKeys_;
  const bool opened = !kernel_;
  if (!kernel_) open();
  if (!kernel_) {
    // No kernel watch to be had: nothing is followed, but events handed in still find their folder.
    unopened_ = wanted;
    folders_.clear();
    for (const auto& [key, url] : wanted) folders_.emplace(canonical(url), key);
    return watchedKeys_;
  }
  unopened_.reset();
  for (const auto& [key, url] : wanted) {
    const std::string path = canonical(url);
    if (auto had = byKey_.find(key); had != byKey_.end()) {
      if (had->second == path) continue;  // followed already: left as it is
      // The key now names another folder: its watch moves there.
      forget(key, had->second);
      byKey_.erase(had);
    }
    watchOne(key, path);
  }
  if (!waiting_.empty() || !watchingAncestors_.empty()) waitForMissing();
  // Each folder reports under one key, the first of the set that follows it; made again from the
  // set, so a folder whose first key went reports under the one still following it.
  folders_.clear();
  for (const auto& [key, url] : wanted)
    if (auto it = byKey_.find(key); it != byKey_.end()) folders_.emplace(it->second, key);
  if (opened) read();
  return watchedKeys_;
}

bool FolderEventStream::watchOne(const std::string& key, const std::string& path) {
  std::error_code ec;
  const bool file = watchesFiles_ && std::filesystem::is_regular_file(path, ec);
  const int wd = ::inotify_add_watch(kernel_->fd, path.c_str(), file ? fileWatchMask : folderWatchMask);
  // Not a folder, not to be opened, or a file not there: tried again with the next set.
  if (wd < 0 && (errno != ENOENT || watchesFiles_)) return false;
  folders_.emplace(path, key);
  byKey_.emplace(key, path);
  watchedKeys_.insert(key);
  if (wd < 0) {
    waiting_[key] = path;  // not there yet: watched through its nearest existing folder
    return false;
  }
  kernel_->byWatch[wd] = path;
  waiting_.erase(key);
  return true;
}

// Folders that do not exist yet are watched from the nearest folder above them
// that does; each time a folder on the way appears the watch moves down, and a
// followed folder that appears is watched itself and reported. Ancestor watches
// no longer on anyone's way are dropped.
std::vector<std::string> FolderEventStream::waitForMissing() {
  std::vector<std::string> appeared;
  std::set<std::string> ancestors;
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    const auto [key, path] = *it;
    ++it;
    if (watchOne(key, path)) {
      appeared.push_back(path);
      continue;
    }
    if (!waiting_.contains(key)) continue;
    std::filesystem::path up = std::filesystem::path(path).parent_path();
    std::error_code ec;
    while (!up.empty() && up != up.root_path() && !std::filesystem::is_directory(up, ec)) up = up.parent_path();
    if (up.empty()) continue;
    const std::string at = up.native();
    const int wd = ::inotify_add_watch(kernel_->fd, at.c_str(), folderWatchMask);
    if (wd < 0) continue;
    if (!kernel_->byWatch.contains(wd)) kernel_->byWatch[wd] = at;
    ancestors.insert(at);
  }
  for (auto it = kernel_->byWatch.begin(); it != kernel_->byWatch.end();) {
    const bool followed = std::any_of(byKey_.begin(), byKey_.end(), [&](const auto& kv) {
      return kv.second == it->second && !waiting_.contains(kv.first);
    });
    if (followed || ancestors.contains(it->second) || !watchingAncestors_.contains(it->second)) {
      ++it;
      continue;
    }
    ::inotify_rm_watch(kernel_->fd, it->first);
    it = kernel_->byWatch.erase(it);
  }
  watchingAncestors_ = std::move(ancestors);
  return appeared;
}

void FolderEventStream::forget(const std::string& key, const std::string& path) {
  watchedKeys_.erase(key);
  waiting_.erase(key);
  if (auto it = folders_.find(path); it != folders_.end() && it->second == key) folders_.erase(it);
  for (const auto& [other, otherPath] : byKey_)
    if (other != key && otherPath == path) return;  // another key still follows the same folder
  if (!kernel_) return;
  for (auto it = kernel_->byWatch.begin(); it != kernel_->byWatch.end(); ++it) {
    if (it->second != path) continue;
    ::inotify_rm_watch(kernel_->fd, it->first);  // fails harmlessly when the folder is gone already
    kernel_->byWatch.erase(it);
    break;
  }
}

void FolderEventStream::open() {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return;
  kernel_ = std::make_unique<Kernel>();
  kernel_->fd = fd;
  kernel_->stream = std::make_unique<boost::asio::posix::stream_descriptor>(strand_, fd);
}

void FolderEventStream::close() {
  if (!kernel_) return;
  boost::system::error_code ec;
  kernel_->stream->cancel(ec);
  kernel_->stream->close(ec);  // closes the descriptor, which drops every watch
  kernel_.reset();
  waiting_.clear();
  watchingAncestors_.clear();
}

void FolderEventStream::read() {
  if (!kernel_) return;
  std::weak_ptr<FolderEventStream> weak = weak_from_this();
  Kernel* k = kernel_.get();
  k->stream->async_read_some(boost::asio::buffer(k->buffer),
                             [weak, k](const boost::system::error_code& ec, std::size_t n) {
                               auto self = weak.lock();
                               // A replaced kernel watch ends its own reads.
                               if (!self || ec || self->kernel_.get() != k) return;
                               self->consume(k->buffer.data(), n);
                               self->read();
                             });
}

void FolderEventStream::consume(const char* bytes, std::size_t size) {
  std::vector<Event> events;
  bool waitingMoved = false;
  std::size_t at = 0;
  while (at + sizeof(inotify_event) <= size) {
    const auto* e = reinterpret_cast<const inotify_event*>(bytes + at);
    at += sizeof(inotify_event) + e->len;
    if ((e->mask & IN_Q_OVERFLOW) != 0) {
      for (const auto& [path, key] : folders_) events.push_back({path, 0});
      continue;
    }
    if ((e->mask & IN_IGNORED) != 0) continue;
    auto dir = kernel_->byWatch.find(e->wd);
    if (dir == kernel_->byWatch.end()) continue;
    if (e->len > 0 && e->name[0] != '\0')
      events.push_back({dir->second + (dir->second == "/" ? "" : "/") + std::string(e->name), 0});
    else
      events.push_back({dir->second, 0});
    if (!waiting_.empty() && (e->mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
      const std::string& made = events.back().path;
      waitingMoved = waitingMoved || std::any_of(waiting_.begin(), waiting_.end(), [&](const auto& kv) {
                       return kv.second == made || kv.second.starts_with(made + "/");
                     });
    }
  }
  // A folder appeared on the way to one not there yet: its watch moves down.
  // Changes made in the new folder before its watch was added are not seen.
  if (waitingMoved)
    for (const auto& path : waitForMissing()) events.push_back({path, 0});
  arrived(std::move(events));
}

void FolderEventStream::arrived(std::vector<Event> events) {
  if (events.empty()) return;
  if (!batches_) return received(events);
  const auto now = HostClock::now();
  // A batch that holds anything has its flush set already.
  const bool flushSet = !batch_.empty();
  // After a quiet spell the first change is told at once; the rest wait for the batch.
  if (!flushSet && (!lastReport_ || now - *lastReport_ >= latency)) {
    lastReport_ = now;
    received(events);
    return;
  }
  batch_.insert(batch_.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
  if (flushSet) return;
  std::weak_ptr<FolderEventStream> weak = weak_from_this();
  flush_ = schedule(strand_, *lastReport_ + latency - now, [weak] {
    if (auto self = weak.lock()) self->flush();
  });
}

void FolderEventStream::flush() {
  lastReport_ = HostClock::now();
  auto events = std::move(batch_);
  batch_.clear();
  received(events);
}

void FolderEventStream::received(const std::vector<Event>& events) {
  std::set<std::string> keys;
  for (const auto& e : events)
    if (auto key = touched(e.path, e.flags, folders_)) keys.insert(*key);
  if (!onChange_) return;
  for (const auto& key : keys) onChange_(key);
}

}  // namespace corvane
