// The browser's requests over a session, without folder watches. The session
// lives on its main strand, where the browser runs too: each request is the
// session's own, awaited there and handed back unchanged.
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Files/FindClient.h"
#include "TethraKit/Files/FindPlaces.h"

namespace tethra {

const std::optional<FindChange>& UnwatchedFindClient::folderChanged() const {
  static const std::optional<FindChange> never;
  return never;
}

const FindClient::Downloads& UnwatchedFindClient::downloads() const { return client_->downloads(); }

std::optional<bool> UnwatchedFindClient::macIsDark() const { return client_->macIsDark(); }

FindClient::Asked<FindPage> UnwatchedFindClient::requestFolder(std::string path, FindSort sort, int64_t page,
                                                               std::optional<std::string> filter) {
  auto keep = client_;
  co_return co_await keep->browseFolder(std::move(path), sort, page, std::move(filter));
}

FindClient::Asked<FindClient::Images> UnwatchedFindClient::requestThumbnails(std::vector<std::string> paths) {
  auto keep = client_;
  co_return co_await keep->requestThumbnails(std::move(paths));
}

FindClient::Asked<std::optional<FindItem>> UnwatchedFindClient::requestItemInfo(std::string path) {
  auto keep = client_;
  co_return co_await keep->requestItemInfo(std::move(path));
}

FindClient::Asked<std::optional<std::string>> UnwatchedFindClient::fileOp(FindOperation op) {
  auto keep = client_;
  co_return co_await keep->fileOp(std::move(op));
}

FindClient::Asked<int64_t> UnwatchedFindClient::copyFilesOnMac(std::vector<std::string> paths) {
  auto keep = client_;
  co_return co_await keep->copyFilesOnMac(std::move(paths));
}

FindClient::Asked<std::string> UnwatchedFindClient::putFile(std::string localPath, std::string name, std::string folder,
                                                            Progress progress) {
  auto keep = client_;
  co_return co_await keep->putFile(std::move(localPath), std::move(name), std::move(folder), std::move(progress));
}

KitImage UnwatchedFindClient::icon(const std::string& key) { return client_->icon(key); }

void UnwatchedFindClient::emptyTrash() { client_->emptyTrash(); }

FindClient::Asked<std::monostate> UnwatchedFindClient::eject(std::string path) {
  auto keep = client_;
  co_return co_await keep->eject(std::move(path));
}

}  // namespace tethra
