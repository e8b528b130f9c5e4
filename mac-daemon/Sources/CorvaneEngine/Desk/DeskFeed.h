#pragma once
// The engine's side of the Mac's desktop, Trash and disks: the desk answered
// (or "same" when the device holds it) and pushed again to the viewers that
// asked for it when the Desktop or the mounted disks change; the volume
// watch; ejecting a disk; opening the Trash or Recents on the Mac.
//
// In dedupe mode (the "vorn.desk.dedupePush" trial) every desk send runs in
// order on the desk push queue: a push whose content a viewer holds is
// skipped, and a snapshot overtaken by a newer change is dropped.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Wire/ClientMessage.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "CorvaneEngine/Desk/DeskEntry.h"

namespace corvane {

class DeskReader;
class VolumeEjecting;

class DeskFeed : public std::enable_shared_from_this<DeskFeed> {
 public:
  static constexpr std::string_view driverRefusal = "only the device driving the Mac changes its files";

  struct Services {
    std::shared_ptr<DeskReader> desk;
    // The Finder's settings, read for every snapshot; unset: the Finder's own.
    std::function<FinderDesktopPreferences()> preferences;
    std::shared_ptr<VolumeEjecting> volumes;
    std::string volumesFolder;
    std::string homeFolder;
    std::string trashFolder;  // the home trash, which "open_trash" opens
    std::function<boost::asio::awaitable<bool>(ViewerId, bool takeover, std::string what)> takesTheMac;
    std::function<boost::asio::awaitable<void>(ViewerId, client::OpenItem)> openItem;
    // The folder service: listings of a path reloaded, disks held while they go.
    std::function<void(const std::string& path)> folderChanged;
    std::function<void(const std::string& path)> hold;
    std::function<void(const std::string& path)> release;
  };

  // Joins the engine: routes "desk", "desk" with "have", "eject", "open_trash"
  // and "open_recents", and starts the desk and mount watches.
  static std::shared_ptr<DeskFeed> make(EngineCore& core, Services services);
  // The mount watch ends with the feed, so an engine built anew leaves no watch of the old one.
  ~DeskFeed();

  void sendDesk(ViewerId viewer, std::optional<std::string> have);
  void deskChanged();
  // The mount watch's report.
  void volumesChanged();
  boost::asio::awaitable<void> ejectJob(ViewerId viewer, client::Eject m);
  void eject(const std::string& id, const std::string& path, ViewerId viewer);

  int64_t deskGeneration() const { return generation_.get(); }

 private:
  DeskFeed(EngineCore& core, Services services);
  void join();
  bool dedupes() const { return core_.trials.dedupesDeskPush; }
  boost::asio::awaitable<DeskInfo> snapshot();
  void sendWholeDesk(const DeskInfo& info, ViewerId viewer, int64_t generation);
  void sendMarkingDesk(ServerMessage answer, std::optional<std::string> id, ViewerId viewer, int64_t generation);
  void pushDeskSkippingSame(DeskInfo info, std::vector<ViewerId> viewers, int64_t generation);
  void spawn(std::function<boost::asio::awaitable<void>()> task);

  EngineCore& core_;
  const Services services_;
  Box<int64_t> generation_{0};
  int64_t mountWatch_ = 0;
};

}  // namespace corvane
