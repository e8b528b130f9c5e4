// A device's file operations through the folder service: the changes run
// through the file operations under their limit, a download through the
// iCloud downloads, a paste from the Mac's clipboard; then "file_result" and
// fresh pages for the connections that show a changed folder.
#include <boost/asio/co_spawn.hpp>

#include <memory>
#include <utility>

#include "CorvaneEngine/Clipboard/ClipboardAccess.h"
#include "CorvaneEngine/Files/CloudDownloads.h"
#include "CorvaneEngine/Folders/Deadline.h"
#include "CorvaneEngine/Folders/FolderService.h"

namespace corvane {

namespace {

constexpr std::string_view folderOpsDownloadLate = "the download did not finish in an hour";
constexpr std::string_view folderOpsPasteLate = "the paste did not finish in an hour; what was copied stays in the folder";
constexpr std::string_view folderOpsClipboardEmpty = "the Mac's clipboard is empty; copy files first";
constexpr std::string_view folderOpsClipboardOther =
    "the Mac's clipboard holds text or an image, not files; paste it in an app instead";
constexpr HostClock::duration folderOpsDownloadLimit = std::chrono::seconds(3600);

FileOutcome folderOpsFailed(std::string text) {
  FileOutcome out;
  out.error = std::move(text);
  return out;
}

}  // namespace

boost::asio::awaitable<void> FolderService::perform(ViewerId viewer, std::string id, FileOperation op) {
  auto self = shared_from_this();
  const auto services = fileServices_.get();
  const std::string label(op.label());
  FileOutcome outcome;
  if (!services.operations) {
    outcome = folderOpsFailed("the Mac's file operations are not available");
  } else if (const auto* download = std::get_if<FileOperation::Download>(&op.value)) {
    outcome = co_await this->download(viewer, id, download->path);
  } else if (const auto* paste = std::get_if<FileOperation::Paste>(&op.value)) {
    outcome = co_await this->paste(viewer, id, paste->in);
  } else {
    auto runner = services.runBlocking;
    outcome = co_await services.operations->perform(std::move(op), FileOperations::timeout, std::move(runner));
  }
  if (outcome.error) {
    core_.log("arquivos · " + label + " falhou: " + *outcome.error);
  } else {
    core_.log("arquivos · " + label + " ok" + (outcome.path ? " · " + *outcome.path : std::string()));
  }
  core_.channel->send(viewer, sm::FileResult{id, outcome.path, outcome.error});
  if (!outcome.touched.empty()) co_await refresh(outcome.touched);
}

boost::asio::awaitable<FileOutcome> FolderService::download(ViewerId viewer, const std::string& id,
                                                            const std::string& path) {
  const auto services = fileServices_.get();
  if (!services.cloud) co_return folderOpsFailed(std::string(CloudDownloads::notInCloud));
  auto item = services.operations->policy().item(path);
  if (!item) co_return folderOpsFailed(item.error().reason);
  const auto real = CloudDownloads::logicalURL(item.value());
  auto channel = core_.channel;
  std::function<void(double)> progress = [channel, viewer, id, path](double percent) {
    channel->send(viewer, sm::FileProgress{id, path, percent});
  };
  std::string late(folderOpsDownloadLate);
  auto failure = co_await services.cloud->fetch(real, folderOpsDownloadLimit, std::move(late), std::move(progress));
  if (failure) co_return folderOpsFailed(failure->reason);
  FileOutcome out;
  out.path = real.string();
  out.touched.insert(real.parent_path().string());
  co_return out;
}

boost::asio::awaitable<FileOutcome> FolderService::paste(ViewerId viewer, const std::string& id,
                                                         const std::string& into) {
  const auto services = fileServices_.get();
  if (!services.clipboard) co_return folderOpsFailed(std::string(folderOpsClipboardEmpty));
  const auto files = services.clipboard->readFiles();
  if (files.kind == ClipboardFiles::Kind::other) co_return folderOpsFailed(std::string(folderOpsClipboardOther));
  if (files.kind == ClipboardFiles::Kind::empty || files.paths.empty())
    co_return folderOpsFailed(std::string(folderOpsClipboardEmpty));
  const auto origin =
      files.kind == ClipboardFiles::Kind::remoteFiles ? PasteOrigin::universalClipboard : PasteOrigin::mac;
  std::vector<FileOperations::Path> sources(files.paths.begin(), files.paths.end());
  auto target = services.operations->pasteTarget(sources, origin, into);
  if (!target) co_return folderOpsFailed(target.error().reason);
  const auto destination = target.value().first.string();
  const auto accepted = target.value().second;
  const double total = double(accepted.size());

  // Downloads fill the first half of the scale, copies the second.
  auto channel = core_.channel;
  auto fractions = std::make_shared<std::map<FileOperations::Path, double>>();
  if (services.cloud) {
    for (const auto& source : accepted) (*fractions)[source] = services.cloud->cloudOnly(source) ? 0 : 1;
    std::function<void(const FileOperations::Path&, double)> progress =
        [channel, viewer, id, destination, fractions, total](const FileOperations::Path& url, double percent) {
          (*fractions)[url] = percent / 100.0;
          double sum = 0;
          for (const auto& [_, f] : *fractions) sum += f;
          channel->send(viewer, sm::FileProgress{id, destination, sum / (2 * total) * 100});
        };
    auto failed = co_await services.cloud->bringDown(accepted, std::move(progress));
    if (failed) co_return folderOpsFailed(failed->second.reason);
  }

  auto operations = services.operations;
  std::function<FolderResult<FileOutcome>()> work = [operations, accepted, origin, into, channel, viewer, id,
                                                     destination, total] {
    const std::function<void(int)> copied = [&](int n) {
      channel->send(viewer, sm::FileProgress{id, destination, (total + n) / (2 * total) * 100});
    };
    return FolderResult<FileOutcome>(operations->paste(accepted, origin, into, copied));
  };
  FolderError late{std::string(folderOpsPasteLate)};
  auto runner = services.runBlocking;
  auto result =
      co_await Deadline::run<FileOutcome>(FileOperations::pasteTimeout, std::move(late), std::move(work), std::move(runner));
  if (!result) co_return folderOpsFailed(result.error().reason);
  co_return result.value();
}

}  // namespace corvane
