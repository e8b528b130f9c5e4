#pragma once
// Files between the Mac and its devices, on the engine: uploads in parts
// into a Mac folder, the shelf of shared files (set aside, fetched whole or
// in parts), a device's file operations, and the on-Mac assistant's three
// file requests (share a file as a card, open or reveal a file, show a folder
// in the devices' file browser).
//
// Devices' requests come from viewers whose role is not "agent"; the
// assistant's only from its own. Others are dropped without an answer. The
// first part of an upload and every file operation pass the driver's seat as
// jobs of the serial chain; later parts only check it. A departing
// connection's uploads are dropped.
#include <boost/asio/awaitable.hpp>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/Policies/PromptAudience.h"
#include "CorvaneCore/Policies/ViewerPolicy.h"
#include "CorvaneCore/Transfers/AgentShelving.h"
#include "CorvaneCore/Transfers/FileUploads.h"
#include "CorvaneCore/Wire/ClientMessage.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "CorvaneEngine/Folders/FolderError.h"

namespace corvane {

class FileOpener;
class FilePutService;

class FileTransfers : public std::enable_shared_from_this<FileTransfers> {
 public:
  static constexpr std::string_view driverRefusal = "only the device driving the Mac changes its files";
  static constexpr std::string_view noShelf = "this Mac has no shelf for shared files";
  static constexpr std::string_view findOff =
      "Find is turned off for this account, so the folder can't be shown on the phone.";
  static constexpr int64_t largestShelved = 209'715'200;
  // A device's shelf answers (a whole file or a part, up to 16 MiB each) being read or waiting
  // on its links at once, counted over all of them; further requests wait, as small records,
  // for one of them to go out.
  static constexpr std::size_t maxFileAnswers = 2;
  // Requests of one device that wait so; past it a request is refused.
  static constexpr std::size_t maxWaitingFileRequests = 256;
  static constexpr std::string_view tooManyFetches = "too many file requests at once; ask again when these arrive";

  struct Services {
    std::shared_ptr<FilePutService> filePuts;  // none: uploads are refused
    std::shared_ptr<AgentShelving> shelf;      // none: every shelf request is refused
    std::shared_ptr<const FileOpener> opener;  // none: opening fails
    // The driver's seat: the request jobs' entry, and the plain decision.
    std::function<boost::asio::awaitable<bool>(ViewerId, bool takeover, std::string what)> takesTheMac;
    std::function<ViewerPolicy::Decision(ViewerId, bool takeover)> decision;
    // The folder service: reload the listings of these folders; carry out a file operation.
    std::function<boost::asio::awaitable<void>(std::set<std::string>)> refresh;
    std::function<boost::asio::awaitable<void>(ViewerId, std::string id, FileOperation)> perform;
    // A Finder prompt may follow on behalf of this device.
    std::function<void(FinderAsk)> noteFinderAsk;
    // The clipboard's key of a viewer's device.
    std::function<std::string(ViewerId)> deviceKey;
    // Whether the account's Find feature is on; unset: on.
    std::function<bool()> allowsFind;
    // The folder a device may list at this path, or why not.
    std::function<FolderOutcome(std::string_view)> folder;
    // Records the card in the assistant's history and sends it to the viewers.
    std::function<void(const AgentCard&)> broadcastAgentCard;
  };

  static std::shared_ptr<FileTransfers> make(EngineCore& core, Services services);

  void receiveFilePut(FilePutPart part, ViewerId from);
  // Gives back the reservations of every other device's uploads once it no longer drives the Mac.
  void dropUploadsOfOthers(ViewerId driver);
  void shareFile(std::string id, std::string path, std::optional<std::string> name,
                 std::optional<std::string> caption, std::optional<AgentCard::Kind> kind, ViewerId from);
  void showFolder(std::string id, std::string path, ViewerId from);

 private:
  FileTransfers(EngineCore& core, Services services);
  void join();
  void spawn(std::function<boost::asio::awaitable<void>()> task);
  void filePut(ViewerId viewer, const client::FilePut& put);
  void fileOp(ViewerId viewer, const client::FileOp& op);
  void shelve(ViewerId viewer, const client::Shelve& shelve);
  void fileFetch(ViewerId viewer, const client::FileFetch& fetch);
  void filePart(ViewerId viewer, const client::FilePart& part);
  void openFile(ViewerId viewer, const client::AgentOpenFile& open);
  std::string label(ViewerId viewer) const { return core_.deviceName(viewer); }
  // Runs `answer` for `viewer` once fewer than `maxFileAnswers` answers of its device are out,
  // on any of its links. The function it is given goes with its message (`sendTracked`): once
  // every copy of it is gone, the answer counts as out of the way. False: refused, too many wait.
  using Answer = std::function<void(std::function<void()> ticket)>;
  bool whenRoom(ViewerId viewer, Answer answer);
  // A link went: its waiting requests are dropped. Its answers under way count until their
  // messages are gone, which the link's end drops; the device's other links then take their turn.
  void linkGone(ViewerId viewer);
  std::function<void()> ticket(const std::string& device);
  void answered(const std::string& device);

  EngineCore& core_;
  const Services services_;
  // By device (the clipboard's device key): its answers out, on any of its links, and its
  // requests waiting, oldest first, each with the link it came on.
  struct FileAnswers {
    std::size_t out = 0;
    std::deque<std::pair<ViewerId, Answer>> waiting;
  };
  Box<std::map<std::string, FileAnswers>> fileAnswers_;
};

}  // namespace corvane
