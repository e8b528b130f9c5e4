#pragma once
// Follows the folders devices look at and reports, per folder, that its
// contents changed once a burst of changes has settled (600 ms without a new
// change). Everything runs on its own strand: reports, the stream's batches
// and the settle timers (on the host clock). A folder dropped from the set
// while its report is pending is never reported.
//
// Also the small most-recently-used store of thumbnails (`ThumbnailCache`).
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Box.h"
#include "CorvaneEngine/Folders/FolderEventStream.h"

namespace corvane {

class FolderWatchers : public std::enable_shared_from_this<FolderWatchers> {
 public:
  static constexpr HostClock::duration defaultSettle = std::chrono::milliseconds(600);

  // `watchesFiles`: a regular file in the set is followed too (its own writes, rename, deletion).
  static std::shared_ptr<FolderWatchers> make(boost::asio::io_context& ctx, HostClock::duration settle = defaultSettle,
                                              bool watchesFiles = false);

  void setOnChange(std::function<void(const std::string& path)> onChange);
  // Follows exactly these folders (path text to folder) from now on, of them
  // only those that open now (a missing one is not followed). Queued on the
  // strand, so it is taken in call order and may be called from anywhere.
  void watch(std::map<std::string, std::filesystem::path> folders);

  // The folders followed now (read on the strand's behalf; for tests and logs).
  std::set<std::string> followed() const { return followed_.get(); }
  // The kernel stream's seam: tests hand it events as the kernel would.
  void inject(std::vector<FolderEventStream::Event> events);
  FolderEventStream::Strand& strand() { return strand_; }

 private:
  FolderWatchers(boost::asio::io_context& ctx, HostClock::duration settle);
  void follow(const std::map<std::string, std::filesystem::path>& folders);
  void noticed(const std::string& path);

  FolderEventStream::Strand strand_;
  const HostClock::duration settle_;
  Box<std::function<void(const std::string&)>> onChange_;
  Box<std::set<std::string>> followed_;
  std::map<std::string, Scheduled> pending_;  // strand only
  std::shared_ptr<FolderEventStream> events_;
  // Files are followed too (the coding sessions' records, which may come later):
  // the stream's own rule then holds for what is not there yet.
  bool watchesFiles_ = false;
};

// A least-recently-used map of text to text; a plain value.
struct ThumbnailCache {
  std::size_t capacity = 300;
  std::vector<std::string> order;  // least to most recently used
  std::map<std::string, std::string> values;

  ThumbnailCache touching(const std::string& key) const;
  ThumbnailCache inserting(const std::string& value, const std::string& key) const;

  bool operator==(const ThumbnailCache&) const = default;
};

}  // namespace corvane
