// The Mac's files as the device asks for them: folder pages, item details,
// changes (rename, move, trash, download, paste), copies on the Mac, ejects,
// the Trash, thumbnails and stacks. Every request that expects an answer
// waits in its table of the find channel, matched by id, with a time-out.
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/array.hpp>

#include "TethraKit/Client/KitBackground.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Desk/DeskThumbnails.h"
#include "TethraKit/Desk/DockFolder.h"
#include "TethraKit/Files/FindPlaces.h"
#include "TethraKit/Files/ReplyWait.h"

namespace tethra {

namespace json = boost::json;
namespace asio = boost::asio;

namespace {
json::array fileTextList(const std::vector<std::string>& texts) {
  json::array out;
  for (const auto& t : texts) out.emplace_back(t);
  return out;
}

json::object folderRequestMessage(const std::string& path, const FindSort& sort, int64_t page,
                           const std::optional<std::string>& filter) {
  json::object m{{"type", "folder"},
                 {"path", path},
                 {"sort", FindSort::wireText(sort.field)},
                 {"ascending", sort.ascending},
                 {"page", page}};
  if (filter && !filter->empty()) m["filter"] = *filter;
  return m;
}

// The thumbnails request for the paths from `from` to `to`.
json::object thumbnailsMessage(std::vector<std::string>::const_iterator from, std::vector<std::string>::const_iterator to,
                               std::optional<int64_t> side) {
  json::object m{{"type", "thumbnails"}, {"paths", fileTextList({from, to})}};
  if (side) m["side"] = *side;
  return m;
}
}  // namespace

int64_t MirrorClient::wallMilliseconds() const {
  const auto now = clock_ ? clock_() : corvane::HostClock::wallNow();
  return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

MirrorClient::Asked<FindPage> MirrorClient::askFolder(std::string_view prefix, json::object message) {
  auto self = shared_from_this();
  if (!isConnected_.get()) co_return FindError::notConnected();
  auto id = findChannel_.nextId(prefix, wallMilliseconds());
  message["id"] = id;
  auto sending = [this, message] { send(message); };
  co_return co_await replies::wait(findChannel_.folders, id, folderTimeout, sending);
}

MirrorClient::Asked<FindPage> MirrorClient::requestFolder(std::string path, FindSort sort, int64_t page,
                                                          std::optional<std::string> filter) {
  auto message = folderRequestMessage(path, sort, page, filter);
  co_return co_await askFolder("folder", std::move(message));
}

MirrorClient::Asked<FindPage> MirrorClient::browseFolder(std::string path, FindSort sort, int64_t page,
                                                         std::optional<std::string> filter) {
  auto message = folderRequestMessage(path, sort, page, filter);
  message["watch"] = false;
  co_return co_await askFolder("browse", std::move(message));
}

MirrorClient::Asked<FindPage> MirrorClient::requestStack(std::string path) {
  auto message = DockFolderStack::request("", path);
  co_return co_await askFolder("stack", std::move(message));
}

void MirrorClient::closeFolder() { send(json::object{{"type", "folder_close"}}); }

MirrorClient::Asked<std::optional<FindItem>> MirrorClient::requestItemInfo(std::string path) {
  auto self = shared_from_this();
  if (!isConnected_.get()) co_return FindError::notConnected();
  if (!hostCapabilities_.get().has("item.info")) co_return std::optional<FindItem>();
  auto id = findChannel_.nextId("info", wallMilliseconds());
  auto sending = [this, id, path] { send(json::object{{"type", "item_info"}, {"id", id}, {"path", path}}); };
  auto outcome = co_await replies::wait(findChannel_.itemInfos, id, folderTimeout, sending);
  if (auto* item = std::get_if<FindItem>(&outcome)) co_return std::optional<FindItem>(std::move(*item));
  co_return std::get<FindError>(std::move(outcome));
}

void MirrorClient::requestFind(std::string path) {
  findRequests_ = findRequests_.get() + 1;
  findRequest_ = FindRequest{std::move(path), findRequests_.get(), std::nullopt};
}

void MirrorClient::requestOpen(FindItem item) {
  findRequests_ = findRequests_.get() + 1;
  auto path = item.path;
  findRequest_ = FindRequest{std::move(path), findRequests_.get(), std::move(item)};
}

MirrorClient::Asked<std::optional<std::string>> MirrorClient::fileOp(FindOperation op) {
  auto self = shared_from_this();
  if (!isConnected_.get()) co_return FindError::notConnected();
  auto id = findChannel_.nextId("op", wallMilliseconds());
  auto message = op.json();
  message["type"] = "file_op";
  message["id"] = id;
  message["takeover"] = true;
  auto sending = [this, message] { send(message); };
  if (!op.isLong()) co_return co_await replies::wait(findChannel_.operations, id, fileOpTimeout, sending);
  // The Mac's progress reports raise this entry while it works.
  const auto path = op.progressPath();
  downloads_.mutate([&](mct::Downloads& d) { d[path] = 0; });
  auto outcome = co_await replies::wait(findChannel_.operations, id, longFileOpTimeout, sending);
  if (downloads_.get().count(path)) downloads_.mutate([&](mct::Downloads& d) { d.erase(path); });
  co_return outcome;
}

MirrorClient::Asked<int64_t> MirrorClient::copyFilesOnMac(std::vector<std::string> paths) {
  auto self = shared_from_this();
  if (!isConnected_.get()) co_return FindError::notConnected();
  auto id = findChannel_.nextId("copy-files", wallMilliseconds());
  auto sending = [this, message = FileClipboard::copyRequest(id, paths)] { send(message); };
  co_return co_await replies::wait(findChannel_.fileCopies, id, fileOpTimeout, sending);
}

MirrorClient::Asked<std::monostate> MirrorClient::eject(std::string path) {
  auto self = shared_from_this();
  if (!isConnected_.get()) co_return FindError::notConnected();
  auto id = findChannel_.nextId("eject", wallMilliseconds());
  auto sending = [this, id, path] {
    send(json::object{{"type", "eject"}, {"id", id}, {"path", path}, {"takeover", true}});
  };
  auto outcome = co_await replies::wait(findChannel_.ejects, id, fileOpTimeout, sending);
  if (auto* error = std::get_if<FindError>(&outcome)) co_return std::move(*error);
  co_return std::monostate{};
}

void MirrorClient::clearTrashError() {
  if (trashError_.get()) trashError_ = std::nullopt;
}

void MirrorClient::emptyTrash() {
  clearTrashError();
  const auto seconds = wallMilliseconds() / 1000;
  send(json::object{{"type", "empty_trash"}, {"takeover", true}, {"id", "trash-" + std::to_string(seconds)}});
}

void MirrorClient::trashItems(std::vector<std::string> paths) {
  clearTrashError();
  log("trash_items " + std::to_string(paths.size()));
  const auto seconds = wallMilliseconds() / 1000;
  send(json::object{{"type", "trash_items"},
                    {"paths", fileTextList(paths)},
                    {"takeover", true},
                    {"id", "items-" + std::to_string(seconds)}});
}

void MirrorClient::requestTrash() { send(json::object{{"type", "trash"}}); }

void MirrorClient::openTrash(bool takeover) {
  openedAt_ = corvane::HostClock::now();
  log("open_trash");
  send(json::object{{"type", "open_trash"}, {"takeover", takeover}});
}

MirrorClient::Asked<MirrorClient::Images> MirrorClient::askThumbnails(json::object message,
                                                                      corvane::HostClock::duration timeout,
                                                                      corvane::QueuePriority decoding) {
  auto id = findChannel_.nextId("thumbnails", wallMilliseconds());
  message["id"] = id;
  auto sending = [this, message] { send(message); };
  auto outcome = co_await replies::wait(findChannel_.thumbnails, id, timeout, sending);
  if (auto* error = std::get_if<FindError>(&outcome)) co_return std::move(*error);
  // Pictures decode under the kit's size caps; one that does not decode is left out.
  co_return co_await decodedOffMain(std::move(std::get<0>(outcome)), decoding);
}

asio::awaitable<MirrorClient::Images> MirrorClient::decodedOffMain(std::map<std::string, std::string> texts,
                                                                   corvane::QueuePriority decoding) {
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Images)>(
      [this, texts = std::move(texts), decoding](auto handler) mutable {
        // The handler resumes the waiting request; it is moved once, so it can sit in a copyable job.
        auto held = std::make_shared<decltype(handler)>(std::move(handler));
        auto job = [weak = weak_from_this(), texts = std::move(texts), held]() mutable {
          auto images = FindChannel::decodeImages(texts);
          if (auto self = weak.lock())
            self->runOnMain([images = std::move(images), held](MirrorClient&) mutable { (*held)(std::move(images)); });
        };
        // Under the virtual clock the decode is a later task of the main context, which the driver runs.
        if (corvane::HostClock::isVirtual()) asio::post(main_, std::move(job));
        else KitBackground::decodeThumbnails(decoding, std::move(job));
      },
      asio::use_awaitable);
}

MirrorClient::Asked<MirrorClient::Images> MirrorClient::requestThumbnails(std::vector<std::string> paths) {
  auto self = shared_from_this();
  if (!isConnected_.get()) co_return FindError::notConnected();
  Images all;
  for (std::size_t start = 0; start < paths.size(); start += thumbnailBatch) {
    const auto end = std::min(paths.size(), start + thumbnailBatch);
    auto message = thumbnailsMessage(paths.cbegin() + static_cast<std::ptrdiff_t>(start),
                                     paths.cbegin() + static_cast<std::ptrdiff_t>(end), std::nullopt);
    auto batch = co_await askThumbnails(std::move(message), thumbnailTimeout, corvane::QueuePriority::userInitiated);
    if (auto* error = std::get_if<FindError>(&batch)) co_return std::move(*error);
    for (auto& [path, image] : std::get<0>(batch)) all.insert_or_assign(path, std::move(image));
  }
  co_return all;
}

MirrorClient::Asked<MirrorClient::Images> MirrorClient::requestDeskThumbnails(std::vector<std::string> paths,
                                                                              int64_t side) {
  auto self = shared_from_this();
  if (!isConnected_.get()) co_return FindError::notConnected();
  if (paths.empty()) co_return Images{};
  auto message = thumbnailsMessage(paths.cbegin(), paths.cend(), side);
  co_return co_await askThumbnails(std::move(message), DeskThumbnails::timeout, corvane::QueuePriority::utility);
}

}  // namespace tethra

namespace tethra {

std::optional<bool> MirrorClient::macIsDark() const {
  const auto& center = controlCenter_.get();
  std::optional<bool> dark;
  if (center) dark = center->dark;
  return FindTheme::macIsDark(iconsAppearance_.get(), dark);
}

}  // namespace tethra
