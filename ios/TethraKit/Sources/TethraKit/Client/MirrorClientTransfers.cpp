// Whole files between the Mac and the device: parts of files the Mac offers,
// Mac items put on the Mac's shelf, the shelf cache, and uploads of device
// files in parts sized from the measured speed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "CorvaneCore/Base64.h"
#include "TethraKit/Assistant/AgentFileCache.h"
#include "TethraKit/Client/KitBackground.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Files/FilePutPlan.h"
#include "TethraKit/Files/ReplyWait.h"

namespace tethra {

namespace json = boost::json;
namespace asio = boost::asio;

MirrorClient::Fetched<AgentFile> MirrorClient::fetchPart(std::string id, int64_t offset, int64_t length) {
  auto self = shared_from_this();
  if (!isConnected_.get()) co_return AgentFileError::notConnected();
  auto key = AgentFile::key(id, offset);
  auto sending = [this, id, offset, length] {
    send(json::object{{"type", "file_fetch"}, {"id", id}, {"offset", offset}, {"length", length}});
  };
  co_return co_await replies::wait(fileReplies_, key, partTimeout, sending, replies::Cancel::endsUnsent);
}

MirrorClient::Fetched<AgentCard> MirrorClient::shelveItem(std::string path) {
  auto self = shared_from_this();
  if (!isConnected_.get()) co_return AgentFileError::notConnected();
  auto id = shelfReplies_.nextId(wallMilliseconds());
  auto sending = [this, id, path] { send(json::object{{"type", "shelve"}, {"id", id}, {"path", path}}); };
  auto outcome = co_await replies::wait(shelfReplies_, id, partTimeout, sending);
  if (downloads_.get().count(path)) downloads_.mutate([&](mct::Downloads& d) { d.erase(path); });
  co_return outcome;
}

void MirrorClient::receiveFileProgress(const json::object& m) {
  auto path = hm::textAt(m, "path");
  auto percent = hm::numberAt(m, "percent");
  // A report without both changes nothing, a shelve's wait included.
  if (!path || !percent) return;
  {
    const double held = std::clamp(*percent, 0.0, 100.0);
    auto it = downloads_.get().find(*path);
    if (it == downloads_.get().end() || it->second != held) downloads_.mutate([&](mct::Downloads& d) { d[*path] = held; });
  }
  // The Mac is still copying the item (from iCloud, say): its shelve waits 60 s more.
  if (auto id = hm::textAt(m, "id"); id && ShelfReplies::isShelfId(*id)) {
    auto token = shelfReplies_.state().renew(*id);
    if (!token) return;
    replies::armTimeout(main_.get_executor(), shelfReplies_.handle(), *id, *token, partTimeout);
    // A copy to the device waiting for that shelve shows the Mac's own download as its cloud stage.
    const auto& shown = clipboardTransfer_.get();
    if (!shown || !shown->isMoving() || !shown->explicitly || shown->upward) return;
    auto staged = shown->staged(ClipboardTransfer::Stage::cloud);
    staged.moved = static_cast<int64_t>(std::clamp(*percent, 0.0, 100.0) / 100.0 * static_cast<double>(staged.size));
    if (staged != *shown) clipboardTransfer_ = std::move(staged);
  }
}

namespace {

// A device file open for reading, closed on every way out.
struct UploadSource {
  int fd = -1;
  explicit UploadSource(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~UploadSource() {
    if (fd >= 0) ::close(fd);
  }
  UploadSource(const UploadSource&) = delete;
  UploadSource& operator=(const UploadSource&) = delete;
  // Exactly the bytes [from, to); nothing on a failed or short read.
  std::optional<std::vector<uint8_t>> read(int64_t from, int64_t to) const {
    std::vector<uint8_t> out(static_cast<std::size_t>(to - from));
    std::size_t done = 0;
    while (done < out.size()) {
      auto n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(from + static_cast<int64_t>(done)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      done += static_cast<std::size_t>(n);
    }
    return out;
  }
};

// Read from the coroutine's own state: awaiting another coroutine after a
// cancellation would throw instead of reporting it.
bool uploadCancelled(const asio::cancellation_state& state) {
  return state.cancelled() != asio::cancellation_type::none;
}

}  // namespace

MirrorClient::Asked<std::string> MirrorClient::putFile(std::string localPath, std::string name, std::string folder,
                                                      Progress progress) {
  auto self = shared_from_this();
  if (!isConnected_.get()) co_return FindError::notConnected();
  std::error_code sizeError;
  const auto bytes = std::filesystem::file_size(localPath, sizeError);
  if (sizeError) co_return FindError::refused(std::string(FilePutPlan::unreadable));
  const auto size = static_cast<int64_t>(bytes);
  if (!FilePutPlan::accepts(size)) co_return FindError::refused(std::string(FilePutPlan::tooBig));
  UploadSource file(localPath);
  if (file.fd < 0) co_return FindError::refused(std::string(FilePutPlan::unreadable));
  const auto id = findChannel_.nextId("put", wallMilliseconds());
  log("arquivos · " + name + " · " + std::to_string(size / 1024) + " kB do aparelho para " + folder);
  if (uploadCancelled(co_await asio::this_coro::cancellation_state)) co_return FindError::cancelled();
  int64_t acked = 0;
  auto [from, to] = FilePutPlan::range(0, FilePutPlan::firstPart, size);
  auto data = file.read(from, to);
  while (true) {
    if (!data) co_return FindError::refused(std::string(FilePutPlan::unreadable));
    const auto sentBytes = static_cast<int64_t>(data->size());
    json::object message{{"type", "file_put"}, {"id", id},         {"folder", folder},
                         {"name", name},       {"size", size},     {"offset", acked},
                         {"data", corvane::Base64::encode(*data)}, {"takeover", true}};
    data.reset();
    const auto sentAt = corvane::HostClock::now();
    if (uploadCancelled(co_await asio::this_coro::cancellation_state)) co_return FindError::cancelled();
    auto sending = [this, message = std::move(message)] { send(message); };
    auto answer = co_await replies::wait(findChannel_.filePuts, id, partTimeout, sending, replies::Cancel::ends);
    if (auto* error = std::get_if<FindError>(&answer)) co_return std::move(*error);
    const auto& reply = std::get<FilePutReply>(answer);
    if (reply.error) {
      log("arquivos · " + name + " recusado pelo Mac · " + *reply.error);
      co_return FindError::refused(FilePutPlan::message(*reply.error));
    }
    if (reply.path) {
      log("arquivos · " + name + " chegou ao Mac em " + *reply.path);
      co_return *reply.path;
    }
    if (!(acked < reply.next && reply.next < size)) co_return FindError::malformed();
    const std::chrono::duration<double> took = corvane::HostClock::now() - sentAt;
    const auto part = FilePutPlan::partBytes(sentBytes, took.count());
    if (progress) progress(reply.next);
    if (uploadCancelled(co_await asio::this_coro::cancellation_state)) co_return FindError::cancelled();
    acked = reply.next;
    std::tie(from, to) = FilePutPlan::range(acked, part, size);
    data = file.read(from, to);
  }
}

asio::awaitable<void> MirrorClient::fileWorkOffMain(std::function<void()> step) {
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [this, step = std::move(step)](auto handler) mutable {
        // The handler resumes the download; it is moved once, so it can sit in a copyable job.
        auto held = std::make_shared<decltype(handler)>(std::move(handler));
        auto job = [weak = weak_from_this(), step = std::move(step), held]() mutable {
          step();
          if (auto self = weak.lock()) self->runOnMain([held](MirrorClient&) mutable { (*held)(); });
        };
        // Under the virtual clock the step is a later task of the main context, which the driver runs.
        if (corvane::HostClock::isVirtual()) asio::post(main_, std::move(job));
        else KitBackground::post(std::move(job));
      },
      asio::use_awaitable);
}

MirrorClient::Fetched<std::string> MirrorClient::localFile(AgentCard card) {
  auto self = shared_from_this();
  if (!card.id) co_return AgentFileError::malformed();
  const auto id = *card.id;
  AgentFileCache::PartFetch part = [this, id](int64_t offset) { return fetchPart(id, offset, AgentFile::partBytes); };
  AgentFileCache::FileWork work = [this](std::function<void()> step) { return fileWorkOffMain(std::move(step)); };
  auto result = co_await AgentFileCache::download(id, AgentFileCache::directory(), part, work);
  if (auto* error = std::get_if<AgentFileError>(&result)) co_return std::move(*error);
  co_return std::get<AgentFileCache::Path>(result).string();
}

MirrorClient::Fetched<std::string> MirrorClient::fetchToDevice(std::string path, std::string folder,
                                                              std::function<void(double)> progress) {
  auto self = shared_from_this();
  auto shelved = co_await shelveItem(path);
  if (auto* error = std::get_if<AgentFileError>(&shelved)) co_return std::move(*error);
  const auto& card = std::get<AgentCard>(shelved);
  // The Mac has answered: the copy shows its transfer stage before the card is looked at.
  noteFileStage(ClipboardTransfer::Stage::transfer);
  if (!card.id) co_return AgentFileError::malformed();
  const auto id = *card.id;
  auto expected = std::make_shared<int64_t>(0);
  AgentFileCache::PartFetch part = [this, id, progress,
                                    expected](int64_t offset) -> asio::awaitable<std::variant<AgentFile, AgentFileError>> {
    *expected = offset;
    auto outcome = co_await fetchPart(id, offset, AgentFile::partBytes);
    if (const auto* file = std::get_if<AgentFile>(&outcome); file && progress) {
      const double done = static_cast<double>(*expected + static_cast<int64_t>(file->data.size()));
      progress(file->size < 1 ? 1.0 : std::min(1.0, done / static_cast<double>(file->size)));
    }
    co_return outcome;
  };
  AgentFileCache::FileWork work = [this](std::function<void()> step) { return fileWorkOffMain(std::move(step)); };
  auto result = co_await AgentFileCache::download(id, folder, part, work);
  if (auto* error = std::get_if<AgentFileError>(&result)) co_return std::move(*error);
  co_return std::get<AgentFileCache::Path>(result).string();
}

}  // namespace tethra
