#pragma once
// How the browser, the Dock folder and the desktop previews see the client
// session: three small interfaces that MirrorClient implements, so that the
// models never hold a link of their own and tests can script the Mac.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TethraKit/Client/MirrorClientState.h"
#include "TethraKit/Files/FindChannel.h"

namespace tethra {

class MirrorClient;

// Everything the browser of the Mac's folders asks of the session.
class FindClient {
 public:
  template <class T>
  using Asked = boost::asio::awaitable<std::variant<T, FindError>>;
  using Images = std::map<std::string, KitImage>;
  using Progress = std::function<void(int64_t)>;
  using Downloads = mirror_client_types::Downloads;

  virtual ~FindClient() = default;
  // The latest change notice of a watched folder, if any.
  virtual const std::optional<FindChange>& folderChanged() const = 0;
  virtual const Downloads& downloads() const = 0;
  virtual std::optional<bool> macIsDark() const = 0;
  virtual Asked<FindPage> requestFolder(std::string path, FindSort sort, int64_t page,
                                        std::optional<std::string> filter) = 0;
  // The same listing without a watch: the Mac keeps one watched folder per
  // connection, so a look at another folder (the volumes, an iCloud question)
  // must not take the shown folder's change notices away.
  virtual Asked<FindPage> browseFolder(std::string path, FindSort sort, int64_t page,
                                       std::optional<std::string> filter) = 0;
  virtual void closeFolder() = 0;
  virtual Asked<Images> requestThumbnails(std::vector<std::string> paths) = 0;
  virtual Asked<std::optional<FindItem>> requestItemInfo(std::string path) = 0;
  virtual Asked<std::optional<std::string>> fileOp(FindOperation op) = 0;
  virtual Asked<int64_t> copyFilesOnMac(std::vector<std::string> paths) = 0;
  virtual Asked<std::string> putFile(std::string localPath, std::string name, std::string folder, Progress progress) = 0;
  virtual KitImage icon(const std::string& key) = 0;
  virtual void emptyTrash() = 0;
  virtual Asked<std::monostate> eject(std::string path) = 0;
};

// What the Dock's folder stack asks of the session.
class DockFolderClient {
 public:
  using Images = FindClient::Images;
  virtual ~DockFolderClient() = default;
  virtual const bool& isConnected() const = 0;
  virtual FindClient::Asked<FindPage> requestStack(std::string path) = 0;
  virtual FindClient::Asked<Images> requestThumbnails(std::vector<std::string> paths) = 0;
  virtual KitImage icon(const std::string& key) = 0;
};

// What the desktop's paced previews ask of the session.
class DeskThumbnailClient {
 public:
  using Images = FindClient::Images;
  virtual ~DeskThumbnailClient() = default;
  virtual const bool& isConnected() const = 0;
  virtual FindClient::Asked<Images> requestDeskThumbnails(std::vector<std::string> paths, int64_t side) = 0;
};

// The browser over a session without folder watches: listings ask the Mac not
// to watch, closing sends nothing and no change is ever reported; every other
// request goes to the session unchanged.
class UnwatchedFindClient final : public FindClient {
 public:
  explicit UnwatchedFindClient(std::shared_ptr<MirrorClient> client) : client_(std::move(client)) {}
  const std::shared_ptr<MirrorClient>& client() const { return client_; }

  const std::optional<FindChange>& folderChanged() const override;
  const Downloads& downloads() const override;
  std::optional<bool> macIsDark() const override;
  Asked<FindPage> requestFolder(std::string path, FindSort sort, int64_t page, std::optional<std::string> filter) override;
  Asked<FindPage> browseFolder(std::string path, FindSort sort, int64_t page, std::optional<std::string> filter) override {
    return requestFolder(std::move(path), sort, page, std::move(filter));
  }
  void closeFolder() override {}
  Asked<Images> requestThumbnails(std::vector<std::string> paths) override;
  Asked<std::optional<FindItem>> requestItemInfo(std::string path) override;
  Asked<std::optional<std::string>> fileOp(FindOperation op) override;
  Asked<int64_t> copyFilesOnMac(std::vector<std::string> paths) override;
  Asked<std::string> putFile(std::string localPath, std::string name, std::string folder, Progress progress) override;
  KitImage icon(const std::string& key) override;
  void emptyTrash() override;
  Asked<std::monostate> eject(std::string path) override;

 private:
  std::shared_ptr<MirrorClient> client_;
};

}  // namespace tethra
