#pragma once
// Gives the Mac's desktop a device's shape: a virtual display of the device's
// pixel size in its 2x mode, with the owner's monitor mirroring it so that it
// becomes the main display; and gives the desktop back.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Policies/DisplayInventory.h"
#include "CorvaneEngine/Capture/CaptureRules.h"
#include "CorvanePrivate/CorvaneVirtualDisplay.h"
#include "platform/Displays.h"

namespace corvane {

class DesktopShaper {
 public:
  using Log = std::function<void(const std::string&)>;
  static constexpr uint32_t firstSerial = 0x56440001;
  static constexpr uint32_t secondSerial = firstSerial + 1;
  static constexpr const char* displayName = "Vorn Desktop";
  static constexpr HostClock::duration pollEvery = std::chrono::milliseconds(50);
  static constexpr HostClock::duration registrationWait = std::chrono::seconds(3);
  static constexpr HostClock::duration modeWait = std::chrono::seconds(3);
  static constexpr HostClock::duration mainWait = std::chrono::seconds(6);

  DesktopShaper(std::shared_ptr<platform::Displays> displays, Log log);

  // True when the new display is main and in force; false leaves the desktop as it was.
  boost::asio::awaitable<bool> apply(DesktopShape shape, platform::DisplayID physical, double refreshRate);
  boost::asio::awaitable<void> remove();

  bool isLive() const;
  std::optional<DesktopShape> liveShape() const;
  std::optional<platform::DisplayID> liveDisplayID() const;

 private:
  struct Live {
    std::shared_ptr<CorvaneVirtualDisplay> display;
    platform::DisplayID id = 0;
    DesktopShape shape;
    platform::DisplayID physical = 0;
    uint32_t serial = 0;
  };

  bool mirror(platform::DisplayID display, platform::DisplayID master);
  // Polls every 50 ms until `done` holds or the deadline passes; the last answer.
  boost::asio::awaitable<bool> waitUntil(HostClock::duration limit, std::function<bool()> done);

  std::shared_ptr<platform::Displays> displays_;
  Log log_;
  mutable std::mutex mutex_;
  std::shared_ptr<const Live> live_;
};

}  // namespace corvane
