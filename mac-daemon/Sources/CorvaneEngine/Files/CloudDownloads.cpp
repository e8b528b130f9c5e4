#include "CorvaneEngine/Files/CloudDownloads.h"

#include <utility>

#include "CorvaneCore/Async.h"
#include "platform/Workspace.h"

namespace corvane {

namespace {

std::optional<platform::UbiquitousItemStatus> cloudValues(platform::Workspace& workspace,
                                                          const std::filesystem::path& url) {
  // Asked afresh every time: the workspace keeps no cached values.
  return workspace.ubiquitousItemStatus(url.string());
}

}  // namespace

std::optional<CloudStatus> CloudStatus::of(platform::Workspace& workspace, const std::filesystem::path& url) {
  auto values = cloudValues(workspace, url);
  if (!values || !values->isUbiquitous) return std::nullopt;
  CloudStatus status;
  status.isCurrent = values->downloadingStatus == platform::UbiquitousDownloadStatus::current;
  return status;
}

bool CloudStatus::isCloudOnly(platform::Workspace& workspace, const std::filesystem::path& url) {
  auto values = cloudValues(workspace, url);
  return values && values->isUbiquitous &&
         values->downloadingStatus == platform::UbiquitousDownloadStatus::notDownloaded;
}

CloudDownloadWatch::CloudDownloadWatch(const std::filesystem::path& url, Query query)
    : query_(std::move(query)), target_(FolderPolicy::resolved(url).string()) {}

void CloudDownloadWatch::begin() { running_ = true; }

void CloudDownloadWatch::stop() { running_ = false; }

std::optional<double> CloudDownloadWatch::percent() {
  if (running_ && query_) {
    if (auto reported = query_(target_)) percent_ = reported;
  }
  return percent_;
}

CloudDownloads::CloudDownloads(FolderPolicy policy, Starter starter, Status status, CloudOnly cloudOnly,
                               HostClock::duration pasteTimeout, CloudDownloadWatch::Query query)
    : policy_(std::move(policy)),
      starter_(std::move(starter)),
      status_(std::move(status)),
      cloudOnly_(std::move(cloudOnly)),
      pasteLimit_(pasteTimeout),
      query_(std::move(query)) {}

CloudDownloads CloudDownloads::system(FolderPolicy policy, std::shared_ptr<platform::Workspace> workspace,
                                      HostClock::duration pasteTimeout) {
  Starter starter = [workspace](const Path& url) -> std::optional<FolderError> {
    if (!workspace) return FolderError("iCloud Drive is not available on this Mac");
    auto error = workspace->startDownloadingUbiquitousItem(url.string());
    if (!error) return std::nullopt;
    return FolderError(error->description);
  };
  Status status = [workspace](const Path& url) -> std::optional<CloudStatus> {
    return workspace ? CloudStatus::of(*workspace, url) : std::nullopt;
  };
  CloudOnly cloudOnly = [workspace](const Path& url) { return workspace && CloudStatus::isCloudOnly(*workspace, url); };
  CloudDownloadWatch::Query query = [workspace](const std::string& path) -> std::optional<double> {
    return workspace ? workspace->ubiquitousItemPercentDownloaded(path) : std::nullopt;
  };
  return CloudDownloads(std::move(policy), std::move(starter), std::move(status), std::move(cloudOnly), pasteTimeout,
                        std::move(query));
}

CloudDownloads::Path CloudDownloads::logicalURL(const Path& url) {
  const auto name = url.filename().string();
  constexpr std::string_view suffix = ".icloud";
  if (name.size() > 8 && name.starts_with('.') && name.ends_with(suffix))
    return url.parent_path() / name.substr(1, name.size() - 1 - suffix.size());
  return url;
}

boost::asio::awaitable<std::optional<FolderError>> CloudDownloads::fetch(Path url, HostClock::duration within,
                                                                         std::string timedOut,
                                                                         std::function<void(double)> progress) const {
  auto first = status_ ? status_(url) : std::nullopt;
  if (!first) co_return FolderError(std::string(notInCloud));
  if (first->isCurrent) co_return std::nullopt;
  if (starter_) {
    if (auto refused = starter_(url)) co_return refused;
  }
  CloudDownloadWatch watch(url, query_);
  watch.begin();
  // Measured on the clock that counts the machine's sleep, as are the polls.
  const auto start = SleepCountingClock::now();
  double last = -1;
  std::optional<FolderError> outcome = FolderError(std::move(timedOut));
  while (SleepCountingClock::now() - start < within) {
    auto now = status_ ? status_(url) : std::nullopt;
    if (!now) {
      outcome = FolderError(std::string(leftCloud));
      break;
    }
    if (now->isCurrent) {
      if (progress) progress(100);
      outcome = std::nullopt;
      break;
    }
    const double percent = watch.percent().value_or(now->percent.value_or(0));
    if (percent != last) {
      last = percent;
      if (progress) progress(percent);
    }
    co_await afterCountingSleep(pollEvery);
  }
  watch.stop();
  co_return outcome;
}

boost::asio::awaitable<std::optional<std::pair<CloudDownloads::Path, FolderError>>> CloudDownloads::bringDown(
    std::vector<Path> urls, std::function<void(const Path&, double)> progress) const {
  for (const auto& url : urls) {
    if (!cloudOnly_ || !cloudOnly_(url)) continue;
    std::function<void(double)> each = [&progress, url](double percent) {
      if (progress) progress(url, percent);
    };
    std::string reason = url.filename().string() + std::string(didNotDownload);
    auto failure = co_await fetch(url, pasteLimit_, std::move(reason), std::move(each));
    if (failure) co_return std::make_pair(url, std::move(*failure));
  }
  co_return std::nullopt;
}

}  // namespace corvane
