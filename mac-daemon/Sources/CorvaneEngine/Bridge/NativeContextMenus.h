#pragma once
// The relay of an app's own context menus to the device whose touch opened
// them. A menu that opens on the Mac (its "AXMenuOpened" notice) is read
// through accessibility, its windows are kept out of the video, and its items
// are offered to the device as a list the device draws itself. The device's
// pick, submenu request or cancel is then performed on the real menu, which is
// closed on the Mac whenever the relay lets it go, so it never lingers there.
//
// One relay per engine. All reading, offering and acting runs as jobs of one
// serial chain ("vorn.context-menu"); its waits (settles, close polls) hold the
// chain, and its delayed steps are scheduled onto it holding the relay weakly,
// each first checking that the app's record still has the same menu id. The
// lock guards the records, the id counter and the hooks only: no
// accessibility call, send or hook runs under it.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Access/ContextMenuLife.h"
#include "CorvaneCore/Access/ContextMenuRecords.h"
#include "CorvaneCore/Access/ContextMenuRule.h"
#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/SerialTasks.h"
#include "CorvaneCore/ThreadPriority.h"
#include "CorvaneEngine/Access/WindowEvents.h"
#include "CorvaneEngine/Server/ViewerLink.h"
#include "platform/Accessibility.h"
#include "platform/Geometry.h"

namespace boost::asio {
class io_context;
}
namespace platform {
class WindowServer;
class Workspace;
class EventTap;
}  // namespace platform

namespace corvane {

class InputInjector;
class PriorityLane;  // CorvaneCore/Async.h

class NativeContextMenus : public std::enable_shared_from_this<NativeContextMenus> {
 public:
  static constexpr std::string_view queueLabel = "vorn.context-menu";
  // A shown menu follows the person's touches as they happen.
  static constexpr QueuePriority queuePriority = QueuePriority::userInteractive;
  // Bounds of one read: elements per menu level or companion set, and the messaging time-out of every element.
  static constexpr std::size_t nodeLimit = 200;
  static constexpr double axTimeout = 0.3;

  using Path = ContextMenuRule::Path;
  using Kind = ContextMenuRule::Kind;

  // The device a menu is offered to, and the touch that opened it.
  struct Target {
    ViewerId viewer = 0;
    std::string device;
    std::string app;
    int64_t tab = 0;
    double x = 0, y = 0;
    std::optional<platform::Point> point;
    ContextMenuGesture gesture;
    bool operator==(const Target&) const = default;
  };
  // Turns (process id, instant, placement) into a target or none.
  using Resolve =
      std::function<std::optional<Target>(int64_t pid, HostClock::time_point at, const ContextMenuPlacement&)>;
  using Send = std::function<void(ViewerId, const ServerMessage&)>;

  // What the owner does when the relay changes what the video may show.
  struct Hooks {
    std::function<void(int64_t pid)> windowsChanged;  // the menu windows kept out of that app's pictures changed
    std::function<void(int64_t pid)> pictureChanged;  // a page menu closed on the Mac: a fresh picture is due
    std::function<void(const std::string&)> log;
  };

  // The Mac's facilities the relay reads and acts through. `input` (may be
  // none) replays a parked page menu's gesture and carries the live switch.
  struct Mac {
    std::shared_ptr<platform::Accessibility> ax;
    std::shared_ptr<platform::WindowServer> windowServer;
    std::shared_ptr<platform::Workspace> workspace;
    std::shared_ptr<platform::EventTap> eventTap;
    std::shared_ptr<InputInjector> input;
  };

  // One relayed menu.
  struct Shown {
    int64_t id = 0;
    int64_t pid = 0;
    platform::AXElement menu;
    std::map<Path, platform::AXElement> opened;  // submenus opened on the Mac for the device, by path
    std::optional<Path> expanding;               // the submenu being opened right now
    std::optional<platform::AXElement> parent;
    std::optional<platform::Rect> frame;
    Kind kind = Kind::native;
    Target target;
    ContextMenuLife<ViewerId> life{0};
    std::vector<AXMenuItemInfo> items;  // as the device holds them
    std::vector<int64_t> windows;       // the menu's windows kept out of the video
    bool parked = false;                // a page menu closed on the Mac after the offer
    std::optional<Path> reopening;      // the item to press once a parked page menu reappears
  };

  static std::shared_ptr<NativeContextMenus> make(boost::asio::io_context& ctx, Mac mac, Send send);
  ~NativeContextMenus();
  NativeContextMenus(const NativeContextMenus&) = delete;
  NativeContextMenus& operator=(const NativeContextMenus&) = delete;

  // Set once by the owner.
  void setHooks(Hooks hooks);

  // A menu opened on the Mac; `at` is when the notice came. Any thread.
  void opened(const OpenedMenu& menu, HostClock::time_point at, Resolve resolve);
  // A menu element of a process closed on the Mac. Any thread.
  void closed(const OpenedMenu& menu);

  // The device's answers; any thread.
  void pick(int64_t id, Path path, ViewerId by);
  void cancel(int64_t id, ViewerId by);
  void expand(int64_t id, Path path, ViewerId by);

  // The app's relayed menu ends (the app quit, or its window is no longer
  // followed); the device is told unless the menu was already ending.
  void endWithoutNotice(int64_t pid);
  // Gives up the menus whose viewer passes `test`; those with the device are closed on the Mac.
  void abandon(std::string why, bool tellDevice, std::function<bool(ViewerId)> test);

  // The menu windows to keep out of the app's pictures while its menu is with a device.
  std::vector<int64_t> excludedWindowIds(int64_t pid) const;
  // The apps whose menu is with a device.
  std::set<int64_t> activePids() const;
  // A copy of the app's record, for tests and logs.
  std::optional<Shown> shown(int64_t pid) const;

 private:
  NativeContextMenus(boost::asio::io_context& ctx, Mac mac, Send send);

  struct State {
    std::map<int64_t, Shown> shown;
    int64_t nextId = 1;
    std::optional<Hooks> hooks;
  };
  struct Nodes {
    std::vector<platform::AXElement> nodes;
    std::set<std::size_t> separatorsBefore;
  };
  using Job = std::function<boost::asio::awaitable<void>(std::shared_ptr<NativeContextMenus>)>;

  // Chain and timers.
  void enqueue(Job job);
  void later(HostClock::duration d, Job job);
  Hooks hooks() const;
  void log(const std::string& line) const;
  // The record of `pid` when it still carries menu `id`.
  std::optional<Shown> current(int64_t pid, int64_t id) const;

  // Reading and offering.
  boost::asio::awaitable<void> consider(OpenedMenu menu, HostClock::time_point at, Resolve resolve);
  bool slotFree(const Shown& old, const platform::AXElement& menu);
  boost::asio::awaitable<void> deliver(int64_t id, int64_t pid, int attempt);
  std::vector<int64_t> menuWindows(int64_t pid) const;

  // Accessibility readers.
  std::optional<std::string> role(const platform::AXElement& e) const;
  std::optional<std::string> text(const platform::AXElement& e, const char* attribute) const;
  std::vector<platform::AXElement> children(const platform::AXElement& e) const;
  std::optional<platform::AXElement> submenu(const platform::AXElement& item) const;
  std::vector<platform::AXElement> flattened(const std::vector<platform::AXElement>& nodes) const;
  std::vector<platform::AXElement> itemsOf(const platform::AXElement& menu) const;
  std::vector<platform::AXElement> subitems(const platform::AXElement& item) const;
  std::vector<platform::AXElement> pageItems(const platform::AXElement& under) const;
  ContextMenuRule::PageWalk<platform::AXElement> pageWalk(const platform::AXElement& under) const;
  std::vector<ContextMenuEntry> entries(const std::vector<platform::AXElement>& nodes, int depth, Kind kind) const;
  std::vector<std::optional<std::string>> texts(const platform::AXElement& under, int depth) const;
  std::optional<std::string> title(const platform::AXElement& node, Kind kind) const;
  Nodes topNodes(const Shown& shown) const;
  std::vector<platform::AXElement> companionMenus(const Shown& shown) const;
  std::optional<std::vector<platform::AXElement>> nodesAlong(const Path& path, const Shown& shown) const;

  // Picks and submenus.
  std::optional<Shown> advance(int64_t id, ViewerId by, bool pick);
  boost::asio::awaitable<void> performPick(Shown record, Path path);
  boost::asio::awaitable<bool> press(Path path, int64_t id, int64_t pid);
  void refreshWindows(int64_t id, int64_t pid);
  boost::asio::awaitable<void> confirmCancel(int64_t id, int64_t pid);
  boost::asio::awaitable<void> startExpanding(int64_t id, Path path, ViewerId by);
  void attach(const platform::AXElement& submenu, const Path& path, const Shown& shown, std::string_view how);
  void reopen(const Shown& shown, const Path& path);
  boost::asio::awaitable<void> reopened(platform::AXElement menu, std::optional<platform::AXElement> parent,
                                        Shown shown);

  // Closing and ending.
  bool stillOpen(const Shown& shown) const;
  bool holdsItem(const platform::AXElement& app, platform::Point at) const;
  boost::asio::awaitable<bool> closeOnMac(Shown shown);
  std::string postEscape(int64_t pid);
  boost::asio::awaitable<void> park(int64_t id, int64_t pid);
  void pictureSoon(int64_t pid);
  boost::asio::awaitable<void> closedNow(OpenedMenu menu);
  boost::asio::awaitable<void> expire(int64_t id, int64_t pid);
  boost::asio::awaitable<void> closeAbandoned(Shown record, std::string why);
  void checkEnd(int64_t id, int64_t pid);
  void finish(int64_t id, int64_t pid, bool tellDevice);

  boost::asio::io_context& ctx_;
  const Mac mac_;
  const Send send_;
  std::unique_ptr<PriorityLane> lane_;  // before the queue, which runs on it
  SerialTasks queue_;
  Box<State> state_;
};

}  // namespace corvane
