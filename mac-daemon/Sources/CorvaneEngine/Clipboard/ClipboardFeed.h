#pragma once
// The Mac's clipboard on the devices: each clipboard peer is greeted with
// the current clipboard, a watch tells every device once of each change the
// owner makes, and a device pastes, copies, cuts, reads and uploads images
// for a paste. One book records which change count each device holds, so a
// change reaches each device once and the host's own writes reach no one.
//
// Clipboard peers are the authenticated viewers whose role is neither
// "agent" nor "pane". Devices are known by their device id, else by
// "conexão-" and the connection's number; uploads belong to a connection.
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/Transfers/ClipboardBook.h"
#include "CorvaneCore/Transfers/ClipboardUpload.h"
#include "CorvaneCore/Transfers/ShelfPart.h"
#include "CorvaneCore/Wire/ClientMessage.h"
#include "CorvaneEngine/Clipboard/ClipboardAccess.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "CorvaneEngine/Folders/FolderPolicy.h"

namespace corvane {

class ClipboardFeed : public std::enable_shared_from_this<ClipboardFeed> {
 public:
  static constexpr std::string_view driverRefusal = "only the device driving the Mac runs its menu commands";
  static constexpr std::string_view itemGone = "the Mac copied something else";
  static constexpr std::string_view devicePrefix = "conexão-";
  // The answer to a clipboard upload of anything but a picture.
  static constexpr std::string_view notAPicture = "not_a_picture";
  static constexpr HostClock::duration watchTick = std::chrono::seconds(1);
  static constexpr HostClock::duration pasteSettle = std::chrono::milliseconds(60);
  static constexpr HostClock::duration changeWait = std::chrono::milliseconds(1500);
  static constexpr HostClock::duration changePoll = std::chrono::milliseconds(100);

  // A change count, or the sentence of a failure.
  using CopyOutcome = std::variant<int64_t, std::string>;

  struct Services {
    std::shared_ptr<ClipboardAccess> clipboard;  // none: an empty pasteboard that takes no writes
    // The driver's seat for a request that acts on the Mac; unset: nobody may act.
    std::function<boost::asio::awaitable<bool>(ViewerId, bool takeover, std::string what)> takesTheMac;
    // Raises the viewer's focused tab when another app is in front; unset: nothing is raised.
    std::function<boost::asio::awaitable<void>(ViewerId)> bringFocusedTabForward;
    // Presses a named key with modifiers.
    std::function<bool(std::string_view name, const std::vector<KeyModifier>& modifiers)> keyStroke;
    // Puts files on the pasteboard for a device; unset: each path passes
    // `policy` (the owner's when none) and the paths are written.
    std::function<boost::asio::awaitable<CopyOutcome>(ViewerId, std::vector<std::string> paths)> copyFiles;
    std::optional<FolderPolicy> policy;
  };

  static std::shared_ptr<ClipboardFeed> make(EngineCore& core, Services services);

  // The book's key of a viewer's device.
  std::string clipboardDevice(ViewerId viewer) const;
  // Every clipboard peer with its device key, in the channel's order.
  std::vector<std::pair<ViewerId, std::string>> clipboardTargets() const;
  // Keeps the snapshot's image for part reads and describes it; nothing without an image.
  std::optional<ClipboardItemInfo> keepClipboardItem(const ClipboardSnapshot& snapshot);
  // Tells every peer's device that does not hold this change yet; `served` already holds it.
  void announceClipboard(const ClipboardSnapshot& snapshot, std::optional<std::string> served);
  // Logs the pasteboard's access setting once per run and starts the watch unless it runs.
  void startClipboardWatch();
  // Greets a newly authenticated viewer with the clipboard (peers only).
  void greet(ViewerId viewer);

  boost::asio::awaitable<void> performClipboard(std::string id, ClipboardAction action, ViewerId from);
  // Whether the change count moved away from `from` within `changeWait`.
  boost::asio::awaitable<bool> clipboardChanged(int64_t from);
  // A byte range of the kept image; nothing when it is not the kept one or the range is off.
  std::optional<ShelfPart> clipboardPart(std::string_view id, int64_t offset, int64_t length) const;
  // One part of an image a device uploads for a paste, answered at once.
  void receivePut(ViewerId viewer, const client::ClipboardPut& put);
  // The connection's uploads are forgotten when it goes.
  void dropUploads(ViewerId viewer);

  ClipboardBook book() const { return book_.get(); }
  const std::shared_ptr<ClipboardAccess>& access() const { return services_.clipboard; }
  bool watching() const { return watching_.get(); }

 private:
  ClipboardFeed(EngineCore& core, Services services);
  void join();
  boost::asio::awaitable<void> watchLoop();
  ClipboardSnapshot readSnapshot() const;
  int64_t countNow() const;
  void press(std::string_view key) const;
  boost::asio::awaitable<void> bringForward(ViewerId viewer);
  void answer(ViewerId viewer, sm::ClipboardResult result) const;
  CopyOutcome copyFilesWithPolicy(const std::vector<std::string>& paths) const;

  struct KeptItem {
    std::string id;
    ClipboardImage image;
  };

  EngineCore& core_;
  const Services services_;
  Box<ClipboardBook> book_;
  Box<std::optional<KeptItem>> item_;
  Box<ClipboardUploads> uploads_;
  Box<bool> watching_{false};
  Box<bool> accessLogged_{false};
};

}  // namespace corvane
