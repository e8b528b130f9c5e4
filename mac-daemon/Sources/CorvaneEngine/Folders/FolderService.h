#pragma once
// The engine's side of a device's file browser: one folder session per viewer
// connection, pages read by the folder reader, the one folder each connection
// watches and the icons it already holds, the folder watches kept in line with
// the watched folders, "folder_changed" when a watched folder changed, item
// details and thumbnails.
//
// A watching open or a close raises the session's `seq`: a page read under an
// older value still answers its own request but moves no watch.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/Transfers/FolderWire.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "CorvaneEngine/Files/FileOperations.h"
#include "CorvaneEngine/Folders/FolderReader.h"

namespace corvane {

class ClipboardAccess;
class CloudDownloads;
class FileOperations;

struct FolderWatch {
  std::string id;  // the request id of the open that set it
  FolderRequest request;
  std::string path;  // the page's path: resolved, or "trash:"

  bool operator==(const FolderWatch&) const = default;
};

struct FolderSession {
  std::optional<FolderWatch> watch;
  int64_t seq = 0;
  std::set<std::string> icons;

  bool operator==(const FolderSession&) const = default;
};

class FolderService : public std::enable_shared_from_this<FolderService> {
 public:
  static constexpr std::string_view findOff = "Find is turned off for this account.";
  static constexpr std::string_view findOffLog = "Find · desligado para esta conta · pasta recusada";
  static constexpr std::string_view downloadLate = "the download did not finish in an hour";
  static constexpr std::string_view pasteLate =
      "the paste did not finish in an hour; what was copied stays in the folder";
  static constexpr std::string_view clipboardEmpty = "the Mac's clipboard is empty; copy files first";
  static constexpr std::string_view clipboardOther =
      "the Mac's clipboard holds text or an image, not files; paste it in an app instead";
  static constexpr std::string_view noOperations = "the Mac's file operations are not available";
  static constexpr std::string_view noClipboard = "the Mac's clipboard is not available";

  // Joins the engine: routes "folder", "folder_close", "thumbnails" and
  // "item_info" (persons only) and forgets a departing viewer's session.
  static std::shared_ptr<FolderService> make(EngineCore& core, std::shared_ptr<FolderReader> reader);

  // Whether the account's Find switch is on; unset: on. Set by the owner of
  // the native-app switches.
  void setAllowsFind(std::function<bool()> allows) { allowsFind_.set(std::move(allows)); }

  // What a device's file operations run through: the operations, the iCloud
  // downloads, the Mac's clipboard (for a paste) and where blocking work runs.
  struct FileServices {
    std::shared_ptr<const FileOperations> operations;
    std::shared_ptr<const CloudDownloads> cloud;
    std::shared_ptr<ClipboardAccess> clipboard;
    std::function<void(std::function<void()>)> runBlocking;
  };
  // The blocking file work (timed operations, copying by path, pasting) runs at the user-initiated level.
  void setFileServices(FileServices services);
  // Starts a task of its own for a device's file operation and returns at
  // once: the task carries it out, answers "file_result" and reloads the
  // listings that show a changed folder. A download or a paste reports
  // "file_progress" before; a paste that outlives its hour is answered at
  // the hour, and its end later tells the watchers of the folder.
  void perform(ViewerId viewer, std::string id, FileOperation op);
  // Puts the items on the Mac's clipboard (each checked by the folder policy,
  // within the operations' limit) and gives the clipboard's change count; a
  // refusal leaves the clipboard as it was.
  boost::asio::awaitable<FolderResult<int64_t>> copyFiles(std::vector<std::string> paths);

  void open(ViewerId viewer, std::string id, FolderRequest request);
  void close(ViewerId viewer);
  void forget(ViewerId viewer);
  void changed(const std::string& path);
  boost::asio::awaitable<void> refresh(std::set<std::string> paths);
  void reconcile();
  void hold(const std::string& path);
  void release(const std::string& path);
  void thumbnails(ViewerId viewer, std::string id, std::vector<std::string> paths, std::optional<int64_t> side);
  void itemInfo(ViewerId viewer, std::string id, std::string path);

  std::optional<FolderSession> session(ViewerId viewer) const;
  std::vector<std::tuple<ViewerId, FolderWatch, int64_t>> watching(const std::set<std::string>& paths) const;
  FolderReader& reader() { return *reader_; }

  // Whether `path` is `held` or lies below it, by components, ignoring case.
  static bool within(const std::string& path, const std::string& held);
  // The log line of a paste that finished after the device was told the hour had passed.
  static std::string lateLandingLine(const FileOutcome& outcome);

 private:
  boost::asio::awaitable<void> performing(ViewerId viewer, std::string id, FileOperation op);
  FolderService(EngineCore& core, std::shared_ptr<FolderReader> reader);
  void join();
  void spawn(std::function<boost::asio::awaitable<void>()> task);
  boost::asio::awaitable<void> peek(ViewerId viewer, std::string id, FolderRequest request);
  boost::asio::awaitable<void> load(ViewerId viewer, std::string id, FolderRequest request, int64_t seq,
                                    bool onlyIfCurrent);
  void failed(ViewerId viewer, const std::string& id, const FolderRequest& request, const FolderError& error);
  std::set<std::string> knownIcons(ViewerId viewer) const;
  boost::asio::awaitable<FileOutcome> download(ViewerId viewer, const std::string& id, const std::string& path);
  boost::asio::awaitable<void> answer(ViewerId viewer, std::string id, std::string label, FileOutcome outcome);
  boost::asio::awaitable<void> paste(ViewerId viewer, std::string id, std::string into, HostClock::duration limit);
  boost::asio::awaitable<FileOutcome> pasteOutcome(ViewerId viewer, std::string id,
                                                   std::vector<FileOperations::Path> urls, PasteOrigin origin,
                                                   std::string into, HostClock::duration limit);
  boost::asio::awaitable<FileOutcome> pasting(std::vector<FileOperations::Path> urls, PasteOrigin origin,
                                              std::string into,
                                              std::function<void(const std::string&, double)> progress);
  void landedLate(const FileOutcome& outcome);

  EngineCore& core_;
  std::shared_ptr<FolderReader> reader_;
  Box<std::map<ViewerId, FolderSession>> sessions_;
  Box<std::set<std::string>> held_;
  Box<std::function<bool()>> allowsFind_;
  Box<FileServices> fileServices_;
};

}  // namespace corvane
