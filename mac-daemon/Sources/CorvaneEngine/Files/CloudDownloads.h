#pragma once
// Files in the owner's iCloud Drive that live only in iCloud: their state as
// the file system tells it, the download percentage the metadata search
// reports, and bringing one file or a list down within a deadline, reporting
// progress. Completion is decided by the file system's state alone; the
// percentage only feeds progress.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneEngine/Folders/FolderError.h"
#include "CorvaneEngine/Folders/FolderPolicy.h"

namespace platform {
class Workspace;
}

namespace corvane {

struct CloudStatus {
  bool isCurrent = false;
  std::optional<double> percent;  // 0...100 when the source knows one; `of` never does

  // Nothing when the item is not in iCloud (or its values cannot be read).
  static std::optional<CloudStatus> of(platform::Workspace& workspace, const std::filesystem::path& url);
  // In iCloud and not downloaded; an item downloaded but not current is not cloud-only.
  static bool isCloudOnly(platform::Workspace& workspace, const std::filesystem::path& url);

  bool operator==(const CloudStatus&) const = default;
};

// Follows one item's download percentage through the metadata search.
class CloudDownloadWatch {
 public:
  // The percentage the search reports for a resolved path, if any.
  using Query = std::function<std::optional<double>(const std::string& resolvedPath)>;

  CloudDownloadWatch(const std::filesystem::path& url, Query query);
  void begin();
  void stop();
  // The last percentage reported for the item; a missing value leaves it as it was.
  std::optional<double> percent();

 private:
  Query query_;
  std::string target_;
  bool running_ = false;
  std::optional<double> percent_;
};

class CloudDownloads {
 public:
  using Path = std::filesystem::path;
  using Starter = std::function<std::optional<FolderError>(const Path&)>;
  using Status = std::function<std::optional<CloudStatus>(const Path&)>;
  using CloudOnly = std::function<bool(const Path&)>;

  static constexpr HostClock::duration pollEvery = std::chrono::milliseconds(500);
  static constexpr std::string_view notInCloud = "this file is not in iCloud";
  static constexpr std::string_view leftCloud = "the file left iCloud before it came down";
  static constexpr std::string_view didNotDownload =
      " is only in iCloud and did not download; check the Mac's internet connection and try again";

  CloudDownloads(FolderPolicy policy, Starter starter, Status status, CloudOnly cloudOnly,
                 HostClock::duration pasteTimeout, CloudDownloadWatch::Query query = {});
  // Over the workspace's iCloud calls and its download percentage.
  static CloudDownloads system(FolderPolicy policy, std::shared_ptr<platform::Workspace> workspace,
                               HostClock::duration pasteTimeout);

  // The item a placeholder ".<name>.icloud" stands for; any other URL itself.
  static Path logicalURL(const Path& url);

  // Brings one item down within `within`; nothing on success, else why not.
  boost::asio::awaitable<std::optional<FolderError>> fetch(Path url, HostClock::duration within, std::string timedOut,
                                                           std::function<void(double)> progress) const;
  // Brings every cloud-only item of the list down, one after another, each
  // within `pasteLimit`; the first that fails ends the run.
  boost::asio::awaitable<std::optional<std::pair<Path, FolderError>>> bringDown(
      std::vector<Path> urls, std::function<void(const Path&, double)> progress) const;

  // Whether the item still has to come down.
  bool cloudOnly(const Path& url) const { return cloudOnly_ && cloudOnly_(url); }
  const FolderPolicy& policy() const { return policy_; }
  HostClock::duration pasteLimit() const { return pasteLimit_; }

 private:
  FolderPolicy policy_;
  Starter starter_;
  Status status_;
  CloudOnly cloudOnly_;
  HostClock::duration pasteLimit_;
  CloudDownloadWatch::Query query_;
};

}  // namespace corvane
