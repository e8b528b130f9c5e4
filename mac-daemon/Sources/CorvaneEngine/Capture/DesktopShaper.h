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
#include "platform/Displays.h"

namespace corvane {

// One host-made virtual display with the host's vendor and model ids, HiDPI on,
// and three modes (a third, two thirds and the whole of its pixel size).
class CorvaneVirtualDisplay {
 public:
  // The identity by which the display inventory recognises the host's own displays.
  static constexpr uint32_t vendorID = DisplayInventory::vornVendor;
  static constexpr uint32_t productID = DisplayInventory::vornModel;

  // Nothing when the facility is missing or refuses the settings.
  static std::shared_ptr<CorvaneVirtualDisplay> make(std::shared_ptr<platform::Displays> displays,
                                                     const std::string& name, uint32_t pixelWidth,
                                                     uint32_t pixelHeight, double refreshRate, uint32_t serial);
  platform::DisplayID displayID() const;
  // Sets the first listed 2x mode of that pixel size (height 0: any height):
  // true when set, false when the system refused it, nothing when no such mode
  // is listed yet. The shaper looks again 100 ms later, up to 25 times, without
  // blocking a thread.
  std::optional<bool> applyHiDPIMode(int64_t pixelWidth, int64_t pixelHeight);
  static constexpr int hiDPILooks = 25;
  static constexpr HostClock::duration hiDPIRetry = std::chrono::milliseconds(100);
  double currentRefreshRate() const;
  void destroy();

 private:
  std::shared_ptr<platform::Displays> displays_;
  std::shared_ptr<platform::VirtualDisplay> display_;
  mutable std::mutex mutex_;
  bool destroyed_ = false;
};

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
