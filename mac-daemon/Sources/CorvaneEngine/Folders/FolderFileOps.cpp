// A device's file operations through the folder service: the changes run
// through the file operations under their limit, a download through the
// iCloud downloads, a paste from the Mac's clipboard; then "file_result" and
// fresh pages for the connections that show a changed folder. Also the copy
// of files onto the Mac's clipboard by path.
#include <boost/asio/co_spawn.hpp>

#include <map>
#include <memory>
#include <utility>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/GlobalQueue.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneEngine/Clipboard/ClipboardAccess.h"
#include "CorvaneEngine/Files/CloudDownloads.h"
#include "CorvaneEngine/Folders/Deadline.h"
#include "CorvaneEngine/Folders/FolderService.h"

namespace corvane {

namespace {

constexpr HostClock::duration folderOpsDownloadLimit = std::chrono::seconds(3600);

FileOutcome folderOpsFailed(std::string text) {
  FileOutcome out;
  out.error = std::move(text);
  return out;
}

// Waits for blocking work handed to `runner`, without a limit.
template <class T>
boost::asio::awaitable<T> folderOpsBlocking(Deadline::Runner runner, std::function<T()> work) {
  auto call = std::make_shared<Deadline::detail::Call<T>>();
  auto job = [call, work = std::move(work)] { call->once(FolderResult<T>(work())); };
  runner(std::move(job));
  auto result = co_await Deadline::detail::wait<T>(call);
  co_return std::move(result.value());
}

}  // namespace

void FolderService::perform(ViewerId viewer, std::string id, FileOperation op) {
  // Each operation is a task of its own: an hour-long download or paste holds up no other request.
  spawn([self = shared_from_this(), viewer, id = std::move(id), op = std::move(op)]() {
    return self->performing(viewer, id, op);
  });
}

boost::asio::awaitable<void> FolderService::performing(ViewerId viewer, std::string id, FileOperation op) {
  auto self = shared_from_this();
  const auto services = fileServices_.get();
  if (const auto* paste = std::get_if<FileOperation::Paste>(&op.value)) {
    co_await this->paste(viewer, id, paste->in, FileOperations::pasteTimeout);
    co_return;
  }
  const std::string label(op.label());
  FileOutcome outcome;
  if (!services.operations) {
    outcome = folderOpsFailed(std::string(noOperations));
  } else if (const auto* download = std::get_if<FileOperation::Download>(&op.value)) {
    outcome = co_await this->download(viewer, id, download->path);
  } else {
    auto runner = services.runBlocking;
    outcome = co_await services.operations->perform(std::move(op), FileOperations::timeout, std::move(runner));
  }
  co_await answer(viewer, id, label, std::move(outcome));
}

boost::asio::awaitable<void> FolderService::answer(ViewerId viewer, std::string id, std::string label,
                                                   FileOutcome outcome) {
  auto self = shared_from_this();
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
  auto item = services.cloud->policy().item(path);
  if (!item) co_return folderOpsFailed(item.error().reason);
  const auto real = CloudDownloads::logicalURL(item.value());
  FileOutcome out;
  out.touched.insert(real.parent_path().string());
  // Progress carries the path as the device sent it; the answer the real item's.
  auto channel = core_.channel;
  std::function<void(double)> progress = [channel, viewer, id, path](double percent) {
    channel->send(viewer, sm::FileProgress{id, path, percent});
  };
  std::string late(downloadLate);
  auto cloud = services.cloud;
  auto failure = co_await cloud->fetch(real, folderOpsDownloadLimit, std::move(late), std::move(progress));
  if (failure) {
    out.error = failure->reason;
  } else {
    out.path = real.string();
  }
  co_return out;
}

boost::asio::awaitable<void> FolderService::paste(ViewerId viewer, std::string id, std::string into,
                                                  HostClock::duration limit) {
  auto self = shared_from_this();
  const auto services = fileServices_.get();
  const auto files = services.clipboard ? services.clipboard->readFiles() : ClipboardFiles{};
  FileOutcome outcome;
  if (files.kind == ClipboardFiles::Kind::other) {
    outcome = folderOpsFailed(std::string(clipboardOther));
  } else if (files.kind == ClipboardFiles::Kind::empty) {
    outcome = folderOpsFailed(std::string(clipboardEmpty));
  } else {
    const bool remote = files.kind == ClipboardFiles::Kind::remoteFiles;
    std::string line = "arquivos · colar " + std::to_string(files.paths.size()) + " item(ns) do clipboard do Mac em " +
                       into;
    if (remote) {
      line += " · da área de transferência universal · ";
      if (!files.paths.empty()) line += std::filesystem::path(files.paths.front()).parent_path().string();
    }
    core_.log(line);
    std::vector<FileOperations::Path> urls(files.paths.begin(), files.paths.end());
    outcome = co_await pasteOutcome(viewer, id, std::move(urls),
                                    remote ? PasteOrigin::universalClipboard : PasteOrigin::mac, into, limit);
  }
  co_await answer(viewer, std::move(id), "paste", std::move(outcome));
}

boost::asio::awaitable<FileOutcome> FolderService::pasteOutcome(ViewerId viewer, std::string id,
                                                                std::vector<FileOperations::Path> urls,
                                                                PasteOrigin origin, std::string into,
                                                                HostClock::duration limit) {
  std::weak_ptr<FolderService> weak = weak_from_this();
  auto channel = core_.channel;
  std::function<void(const std::string&, double)> progress = [channel, viewer, id](const std::string& path,
                                                                                   double percent) {
    channel->send(viewer, sm::FileProgress{id, path, percent});
  };
  std::function<void(FolderResult<FileOutcome>)> late = [weak](FolderResult<FileOutcome> result) {
    auto self = weak.lock();
    if (!self) return;
    self->landedLate(result ? result.value() : folderOpsFailed(result.error().reason));
  };
  std::function<boost::asio::awaitable<FolderResult<FileOutcome>>()> work =
      [weak, urls = std::move(urls), origin, into = std::move(into),
       progress = std::move(progress)]() -> boost::asio::awaitable<FolderResult<FileOutcome>> {
    auto self = weak.lock();
    if (!self) co_return FolderResult<FileOutcome>(FolderError(std::string(pasteLate)));
    auto out = co_await self->pasting(urls, origin, into, progress);
    co_return FolderResult<FileOutcome>(std::move(out));
  };
  FolderError failure{std::string(pasteLate)};
  auto result = co_await Deadline::awaiting<FileOutcome>(limit, std::move(failure), std::move(late), std::move(work));
  if (!result) co_return folderOpsFailed(result.error().reason);
  co_return result.value();
}

boost::asio::awaitable<FileOutcome> FolderService::pasting(std::vector<FileOperations::Path> urls, PasteOrigin origin,
                                                           std::string into,
                                                           std::function<void(const std::string&, double)> progress) {
  auto self = shared_from_this();
  const auto services = fileServices_.get();
  if (!services.operations) co_return folderOpsFailed(std::string(noOperations));
  auto target = services.operations->pasteTarget(urls, origin, into);
  if (!target) co_return folderOpsFailed(target.error().reason);
  const auto destination = target.value().first.string();
  const auto sources = target.value().second;
  const double n = double(sources.size());
  auto share = [n](double done) { return n == 0 ? 100.0 : done / (2 * n) * 100; };

  // Downloads fill the first half of the scale, copies the second. Download
  // progress may come from any thread: the map is read and changed under its lock.
  if (services.cloud) {
    auto fractions = std::make_shared<Box<std::map<FileOperations::Path, double>>>();
    fractions->with([&](std::map<FileOperations::Path, double>& map) {
      for (const auto& source : sources) map[source] = services.cloud->cloudOnly(source) ? 0 : 1;
    });
    std::function<void(const FileOperations::Path&, double)> report =
        [fractions, progress, destination, share](const FileOperations::Path& url, double percent) {
          const double sum = fractions->with([&](std::map<FileOperations::Path, double>& map) {
            map[url] = percent / 100.0;
            double total = 0;
            for (const auto& [_, f] : map) total += f;
            return total;
          });
          progress(destination, share(sum));
        };
    auto cloud = services.cloud;
    auto failed = co_await cloud->bringDown(sources, std::move(report));
    if (failed) {
      const auto name = failed->first.filename().string();
      core_.log("arquivos · colar · " + name + " não desceu do iCloud: " + failed->second.reason);
      co_return folderOpsFailed(name + std::string(CloudDownloads::didNotDownload));
    }
  }

  auto operations = services.operations;
  std::function<FileOutcome()> copying = [operations, sources, origin, into, progress, destination, share, n] {
    const std::function<void(int)> copied = [&](int k) { progress(destination, share(n + k)); };
    return operations->paste(sources, origin, into, copied);
  };
  auto runner = services.runBlocking ? services.runBlocking : [](std::function<void()> job) { job(); };
  auto out = co_await folderOpsBlocking<FileOutcome>(std::move(runner), std::move(copying));
  co_return out;
}

std::string FolderService::lateLandingLine(const FileOutcome& outcome) {
  std::string line = "arquivos · colar terminou depois do prazo";
  if (outcome.error) line += " · falhou: " + *outcome.error;
  else if (outcome.path) line += " · " + *outcome.path;
  return line;
}

void FolderService::landedLate(const FileOutcome& outcome) {
  core_.log(lateLandingLine(outcome));
  for (const auto& path : outcome.touched) changed(path);
}

void FolderService::setFileServices(FileServices services) {
  services.runBlocking = GlobalQueue::atLevel(std::move(services.runBlocking), QueuePriority::userInitiated);
  fileServices_.set(std::move(services));
}

boost::asio::awaitable<FolderResult<int64_t>> FolderService::copyFiles(std::vector<std::string> paths) {
  auto self = shared_from_this();
  const auto services = fileServices_.get();
  auto fail = [this](std::string reason) {
    core_.log("arquivos · copiar por caminho falhou: " + reason);
    return FolderResult<int64_t>(FolderError(std::move(reason)));
  };
  if (!services.operations) co_return fail(std::string(noOperations));
  if (!services.clipboard) co_return fail(std::string(noClipboard));
  auto operations = services.operations;
  std::function<FolderResult<std::vector<FileOperations::Path>>()> work = [operations, paths] {
    return operations->copySources(paths);
  };
  auto runner = services.runBlocking ? services.runBlocking : [](std::function<void()> job) { job(); };
  FolderError timedOut{std::string(FileOperations::stillAtIt)};
  auto urls = co_await Deadline::run<std::vector<FileOperations::Path>>(FileOperations::timeout, std::move(timedOut),
                                                                        std::move(work), std::move(runner));
  if (!urls) co_return fail(urls.error().reason);
  std::vector<std::string> texts;
  for (const auto& url : urls.value()) texts.push_back(url.string());
  // The clipboard writes on its own thread.
  const int64_t count = services.clipboard->writeFiles(texts);
  core_.log("arquivos · " + std::to_string(texts.size()) + " item(ns) no clipboard do Mac por caminho · count " +
            std::to_string(count));
  co_return FolderResult<int64_t>(count);
}

}  // namespace corvane
