// The browser store's copies and pastes: files copied on the Mac, the Mac's
// clipboard pasted into a folder, this device's clipboard uploaded item by
// item, and Mac files brought onto this device's clipboard through a local
// batch folder. Pasteboard contents never reach the log: only counts do.
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <system_error>

#include "TethraKit/Client/RandomUuid.h"
#include "TethraKit/Files/FilePutPlan.h"
#include "TethraKit/Files/FindStore.h"
#include "TethraKit/Log/ViewerLog.h"

namespace tethra {

namespace asio = boost::asio;

namespace {

// Read through `co_await asio::this_coro::cancellation_state`, which never
// throws: awaiting anything else once cancelled does.
bool clipboardCancelled(const asio::cancellation_state& state) {
  return state.cancelled() != asio::cancellation_type::none;
}

double clampedFraction(double f) {
  if (!(f > 0)) return 0;
  return f > 1 ? 1 : f;
}

// Removes the folder when the upload ends, however it ends.
struct StagingFolder {
  std::filesystem::path path;
  ~StagingFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

bool FindStore::canPasteHere() const {
  const auto& shown = page.get();
  return shown && FolderPaste::canPaste(path.get(), shown->writable);
}

FindStore::Answer<std::optional<int64_t>> FindStore::copyOnMac(std::vector<std::string> list) {
  auto self = shared_from_this();
  if (list.empty()) co_return std::nullopt;
  auto client = client_;
  auto answer = co_await client->copyFilesOnMac(std::move(list));
  if (auto* failure = std::get_if<FindError>(&answer)) {
    error = failure->text();
    co_return std::nullopt;
  }
  co_return std::get<int64_t>(answer);
}

FindStore::Answer<bool> FindStore::pasteFromMac(std::string folder) {
  auto self = shared_from_this();
  auto client = client_;
  auto answer = co_await client->fileOp(FindOperation::paste(std::move(folder)));
  if (auto* failure = std::get_if<FindError>(&answer)) {
    error = failure->text();
    co_return false;
  }
  co_await reload(std::nullopt);
  co_return true;
}

FindStore::Answer<bool> FindStore::upload(std::vector<FolderUpload> uploads, std::string folder,
                                          std::shared_ptr<PhoneFileBoard> board, int64_t captured, StageNote stage,
                                          Fraction progress) {
  auto self = shared_from_this();
  auto client = client_;
  if (!stage) stage = [](ClipboardTransfer::Stage) {};
  if (!progress) progress = [](double) {};
  StagingFolder staging{std::filesystem::temp_directory_path() / ("paste-" + randomUuidText())};
  {
    std::error_code ec;
    std::filesystem::create_directories(staging.path, ec);
    if (ec) {
      staging.path.clear();
      error = "The folder for the paste couldn\u2019t be made: " + ec.message() + ".";
      co_return uploads.empty();
    }
  }
  const auto count = static_cast<int64_t>(uploads.size());
  const double total = static_cast<double>(std::max<int64_t>(count, 1));
  int64_t done = 0;
  std::optional<FindError> stopped;
  for (const auto& item : uploads) {
    if (clipboardCancelled(co_await asio::this_coro::cancellation_state)) {
      stopped = FindError::cancelled();
      break;
    }
    if (board->changeCount() != captured) {
      stopped = FindError::refused(std::string(FolderPaste::clipboardChanged));
      break;
    }
    const double slice = static_cast<double>(done);
    stage(ClipboardTransfer::Stage::reading);
    auto fetched = co_await board->file(item, staging.path,
                                        [&](double f) { progress((clampedFraction(f) + slice) / total); });
    if (auto* failure = std::get_if<FindError>(&fetched)) {
      stopped = *failure;
      break;
    }
    auto file = std::get<PhoneFile>(std::move(fetched));
    stage(ClipboardTransfer::Stage::transfer);
    std::error_code sizeError;
    const auto bytes = std::filesystem::file_size(file.url, sizeError);
    std::optional<std::variant<std::string, FindError>> sent;
    if (sizeError) {
      sent = FindError::refused(std::string(FilePutPlan::unreadable));
    } else {
      const auto size = static_cast<double>(bytes);
      auto name = FolderPaste::name(file.suggestedName, item.type);
      sent = co_await client->putFile(file.url.string(), std::move(name), folder, [&, size](int64_t moved) {
        const double s = size < 1 ? 1 : std::min(1.0, static_cast<double>(moved) / size);
        progress((s + slice) / total);
      });
    }
    std::error_code removeError;
    std::filesystem::remove(file.url, removeError);
    if (auto* failure = std::get_if<FindError>(&*sent)) {
      stopped = *failure;
      break;
    }
    ++done;
    progress(static_cast<double>(done) / total);
  }
  const bool cancelled = (stopped && stopped->kind == FindError::Kind::cancelled) ||
                         clipboardCancelled(co_await asio::this_coro::cancellation_state);
  if (stopped) {
    if (stopped->kind == FindError::Kind::cancelled)
      ViewerLog::log("arquivos \u00B7 colar cancelado depois de " + std::to_string(done) + " de " +
                     std::to_string(count));
    else
      error = stopped->text();
  }
  if (done > 0) {
    // What landed is shown even after a cancellation, so the listing's own
    // requests must not be cancelled with the upload.
    if (cancelled) co_await asio::this_coro::reset_cancellation_state();
    co_await reload(std::nullopt);
  }
  co_return done == count && !cancelled;
}

FindStore::Answer<std::optional<int64_t>> FindStore::copyToDevice(std::vector<std::string> list,
                                                                  DeviceCopyFolders folders, FetchStep fetch,
                                                                  std::shared_ptr<PhoneFileBoard> board,
                                                                  Fraction progress) {
  auto self = shared_from_this();
  if (list.empty()) co_return std::nullopt;
  if (!progress) progress = [](double) {};
  auto made = folders.makeBatch();
  if (auto* failure = std::get_if<FindError>(&made)) {
    error = failure->text();
    co_return std::nullopt;
  }
  const auto batch = std::get<std::filesystem::path>(made);
  const double n = static_cast<double>(list.size());
  std::vector<std::filesystem::path> kept;
  std::optional<FindError> stopped;
  for (std::size_t i = 0; i < list.size() && !stopped; ++i) {
    if (clipboardCancelled(co_await asio::this_coro::cancellation_state)) {
      stopped = FindError::cancelled();
      break;
    }
    const double slice = static_cast<double>(i);
    auto fetched = co_await fetch(list[i], batch, [&](double f) { progress((clampedFraction(f) + slice) / n); });
    if (auto* failure = std::get_if<FindError>(&fetched)) {
      stopped = *failure;
      break;
    }
    kept.push_back(std::get<std::filesystem::path>(std::move(fetched)));
    progress(static_cast<double>(i + 1) / n);
  }
  if (!stopped && clipboardCancelled(co_await asio::this_coro::cancellation_state)) stopped = FindError::cancelled();
  if (stopped) {
    folders.discard(batch);
    if (stopped->kind != FindError::Kind::cancelled) error = stopped->text();
    co_return std::nullopt;
  }
  auto put = board->put(kept);
  if (!put) {
    folders.discard(batch);
    error = std::string(FolderPaste::notOnBoard);
    co_return std::nullopt;
  }
  folders.keepOnly(batch);
  co_return put;
}

}  // namespace tethra
