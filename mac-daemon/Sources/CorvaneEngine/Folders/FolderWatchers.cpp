#include "CorvaneEngine/Folders/FolderWatchers.h"

#include <boost/asio/post.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace corvane {

std::shared_ptr<FolderWatchers> FolderWatchers::make(boost::asio::io_context& ctx, HostClock::duration settle,
                                                     bool watchesFiles) {
  std::shared_ptr<FolderWatchers> out(new FolderWatchers(ctx, settle));
  std::weak_ptr<FolderWatchers> weak = out;
  out->events_ = FolderEventStream::make(
      out->strand_,
      [weak](const std::string& path) {
        if (auto self = weak.lock()) self->noticed(path);
      },
      watchesFiles);
  out->watchesFiles_ = watchesFiles;
  return out;
}

FolderWatchers::FolderWatchers(boost::asio::io_context& ctx, HostClock::duration settle)
    : strand_(boost::asio::make_strand(ctx)), settle_(settle) {}

void FolderWatchers::setOnChange(std::function<void(const std::string& path)> onChange) {
  onChange_.set(std::move(onChange));
}

void FolderWatchers::watch(std::map<std::string, std::filesystem::path> folders) {
  std::weak_ptr<FolderWatchers> weak = weak_from_this();
  boost::asio::post(strand_, [weak, folders = std::move(folders)] {
    if (auto self = weak.lock()) self->follow(folders);
  });
}

void FolderWatchers::follow(const std::map<std::string, std::filesystem::path>& folders) {
  // A folder newly asked for is followed only when it opens now: one missing
  // or closed to this user is silently left out, and told of by nobody should
  // it appear later. One already followed stays as it is. (A watcher of files
  // keeps the stream's rule for what is not there yet.)
  const auto before = followed_.get();
  std::map<std::string, std::filesystem::path> opened;
  for (const auto& [key, url] : folders) {
    if (!watchesFiles_ && !before.contains(key)) {
      const int fd = ::open(url.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) continue;
      ::close(fd);
    }
    opened.emplace(key, url);
  }
  const auto now = events_->follow(opened);
  // A folder no longer followed loses its pending report.
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (now.contains(it->first)) {
      ++it;
    } else {
      it->second.cancel();
      it = pending_.erase(it);
    }
  }
  followed_.set(now);
}

void FolderWatchers::inject(std::vector<FolderEventStream::Event> events) {
  std::weak_ptr<FolderWatchers> weak = weak_from_this();
  boost::asio::post(strand_, [weak, events = std::move(events)] {
    if (auto self = weak.lock()) self->events_->received(events);
  });
}

void FolderWatchers::noticed(const std::string& path) {
  if (auto it = pending_.find(path); it != pending_.end()) it->second.cancel();
  std::weak_ptr<FolderWatchers> weak = weak_from_this();
  pending_[path] = schedule(strand_, settle_, [weak, path] {
    auto self = weak.lock();
    if (!self) return;
    self->pending_.erase(path);
    if (!self->followed_.read([&](const std::set<std::string>& f) { return f.contains(path); })) return;
    auto onChange = self->onChange_.get();
    if (onChange) onChange(path);
  });
}

ThumbnailCache ThumbnailCache::touching(const std::string& key) const {
  if (!values.contains(key)) return *this;
  ThumbnailCache out = *this;
  std::erase(out.order, key);
  out.order.push_back(key);
  return out;
}

ThumbnailCache ThumbnailCache::inserting(const std::string& value, const std::string& key) const {
  ThumbnailCache out = *this;
  std::erase(out.order, key);
  out.order.push_back(key);
  const std::size_t excess = out.order.size() > capacity ? out.order.size() - capacity : 0;
  for (std::size_t i = 0; i < excess; ++i) out.values.erase(out.order[i]);
  out.order.erase(out.order.begin(), out.order.begin() + static_cast<std::ptrdiff_t>(excess));
  out.values[key] = value;
  return out;
}

}  // namespace corvane
