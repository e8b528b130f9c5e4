// The browser's requests over a session, without folder watches. The session
// lives on its main strand: each request is the session's own, run there
// whichever strand asks, and its answer or error handed back unchanged.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Files/FindClient.h"
#include "TethraKit/Files/FindPlaces.h"

namespace tethra {

namespace {
// The session's request, started on its main strand; the caller resumes on its own.
// The request is a lazy coroutine, so nothing of the session is touched before.
template <class T>
FindClient::Asked<T> onMain(std::shared_ptr<MirrorClient> client, FindClient::Asked<T> request) {
  co_return co_await boost::asio::co_spawn(client->mainContext(), std::move(request), boost::asio::use_awaitable);
}
}  // namespace

const std::optional<FindChange>& UnwatchedFindClient::folderChanged() const {
  static const std::optional<FindChange> never;
  return never;
}

const FindClient::Downloads& UnwatchedFindClient::downloads() const { return client_->downloads(); }

std::optional<bool> UnwatchedFindClient::macIsDark() const { return client_->macIsDark(); }

FindClient::Asked<FindPage> UnwatchedFindClient::requestFolder(std::string path, FindSort sort, int64_t page,
                                                               std::optional<std::string> filter) {
  return onMain(client_, client_->browseFolder(std::move(path), sort, page, std::move(filter)));
}

FindClient::Asked<FindClient::Images> UnwatchedFindClient::requestThumbnails(std::vector<std::string> paths) {
  return onMain(client_, client_->requestThumbnails(std::move(paths)));
}

FindClient::Asked<std::optional<FindItem>> UnwatchedFindClient::requestItemInfo(std::string path) {
  return onMain(client_, client_->requestItemInfo(std::move(path)));
}

FindClient::Asked<std::optional<std::string>> UnwatchedFindClient::fileOp(FindOperation op) {
  return onMain(client_, client_->fileOp(std::move(op)));
}

FindClient::Asked<int64_t> UnwatchedFindClient::copyFilesOnMac(std::vector<std::string> paths) {
  return onMain(client_, client_->copyFilesOnMac(std::move(paths)));
}

FindClient::Asked<std::string> UnwatchedFindClient::putFile(std::string localPath, std::string name, std::string folder,
                                                            Progress progress) {
  return onMain(client_, client_->putFile(std::move(localPath), std::move(name), std::move(folder), std::move(progress)));
}

KitImage UnwatchedFindClient::icon(const std::string& key) { return client_->icon(key); }

void UnwatchedFindClient::emptyTrash() { client_->emptyTrash(); }

FindClient::Asked<std::monostate> UnwatchedFindClient::eject(std::string path) {
  return onMain(client_, client_->eject(std::move(path)));
}

}  // namespace tethra
