#pragma once
// The owner back at the Mac: a moved mouse brings the pointer back where the
// owner can see it; a key press, button press or scroll at the Mac (at most
// once per 3 s, and not while a device was used in the last 5 s) gives the
// desktop its own shape back and brings the devices' windows back to the
// Mac's screen, leaving the assistant's windows where they are.
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "CorvaneEngine/Sessions/CursorReturn.h"
#include "platform/Displays.h"
#include "platform/EventTap.h"

namespace corvane {

class OwnerReturn : public std::enable_shared_from_this<OwnerReturn> {
 public:
  static constexpr HostClock::duration betweenReturns = std::chrono::seconds(3);
  static constexpr HostClock::duration deviceQuiet = std::chrono::seconds(5);

  struct VirtualDisplay {
    platform::DisplayID id = 0;
    platform::Rect bounds;
  };

  // What the geometry, tabs, input and video components answer. Unset
  // questions read as "no" or none; unset actions are skipped.
  struct Hooks {
    std::function<bool()> movesCursor;  // the window input service moves the real pointer
    std::function<std::optional<VirtualDisplay>()> virtualDisplay;
    std::function<bool()> pointerLent;    // the injector lends the pointer to a device
    std::function<bool()> injectorLive;   // synthetic input is on
    std::function<void()> endLending;
    // Desktop shape: takes the pending request (the viewer that asked), and
    // returns the desktop to the monitor's own shape.
    std::function<std::optional<ViewerId>()> takeDesktopShapeRequest;
    std::function<boost::asio::awaitable<void>()> reconcileDesktopShape;
    // Windows: the tab list in order, the assistant's tabs and held tabs.
    std::function<std::vector<int64_t>()> tabIds;
    std::function<std::vector<int64_t>()> agentTabIds;
    std::function<std::vector<int64_t>()> agentHeldTabIds;
    std::function<void(const std::vector<int64_t>&)> dropParked;
    std::function<void(const std::vector<int64_t>&, HostClock::time_point)> noteReturned;
    // Closes the tab for the devices and puts its window back as it was.
    std::function<boost::asio::awaitable<void>(int64_t tab)> removeRestoring;
    std::function<void(const std::string& reason)> restoreOrphanWindows;
    std::function<boost::asio::awaitable<void>()> applyCapturePause;
    std::function<void()> broadcastSnapshot;
  };

  // The core and the platform pieces must outlive it.
  static std::shared_ptr<OwnerReturn> make(EngineCore& core, std::shared_ptr<platform::Displays> displays,
                                           std::shared_ptr<platform::EventTap> pointer, Hooks hooks);
  OwnerReturn(const OwnerReturn&) = delete;
  OwnerReturn& operator=(const OwnerReturn&) = delete;

  void ownerMovedMouse(platform::Point to);
  void ownerAtTheMac(HostClock::time_point at);
  boost::asio::awaitable<void> giveDesktopShapeBack();
  boost::asio::awaitable<void> bringBackForTheOwner();

  std::vector<CursorReturn::Display> activeDisplays() const;

 private:
  OwnerReturn(EngineCore& core, std::shared_ptr<platform::Displays> displays,
              std::shared_ptr<platform::EventTap> pointer, Hooks hooks);
  void movePointer(platform::Point to);

  EngineCore& core_;
  const std::shared_ptr<platform::Displays> displays_;
  const std::shared_ptr<platform::EventTap> pointer_;
  const Hooks hooks_;
  Box<std::optional<HostClock::time_point>> ownerAtMacLast_;
};

}  // namespace corvane
