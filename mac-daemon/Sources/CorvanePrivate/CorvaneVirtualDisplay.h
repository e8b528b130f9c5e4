#pragma once
// One host-made virtual display: the host's own vendor and product ids (by
// which the display inventory and the pointer glide tell it from real
// monitors), 15 pixels per millimetre, HiDPI on, and three modes (a third, two
// thirds and the whole of its pixel size). The display exists while this
// object holds it, until `destroy`.
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Policies/DisplayInventory.h"
#include "platform/Displays.h"

namespace corvane {

class CorvaneVirtualDisplay {
 public:
  // The one pair that marks the host's own virtual displays: the display
  // inventory's, so both always agree.
  static constexpr uint32_t vendorID = DisplayInventory::vornVendor;
  static constexpr uint32_t productID = DisplayInventory::vornModel;
  static constexpr double pixelsPerMillimetre = 15;
  static constexpr uint32_t firstSerial = 1000;
  static constexpr int hiDPILooks = 25;
  static constexpr HostClock::duration hiDPIRetry = std::chrono::milliseconds(100);

  // Whether a display carries the host's pair.
  static bool isOwn(uint32_t vendor, uint32_t model) { return vendor == vendorID && model == productID; }

  // Nothing when the facility is missing or refuses the settings. Without a
  // serial, the next one of the process-wide counter (1000, 1001, ...).
  static std::shared_ptr<CorvaneVirtualDisplay> make(std::shared_ptr<platform::Displays> displays,
                                                     const std::string& name, uint32_t pixelWidth,
                                                     uint32_t pixelHeight, double refreshRate, uint32_t serial);
  static std::shared_ptr<CorvaneVirtualDisplay> make(std::shared_ptr<platform::Displays> displays,
                                                     const std::string& name, uint32_t pixelWidth,
                                                     uint32_t pixelHeight, double refreshRate = 60);
  static uint32_t nextSerial();

  // The descriptor and settings a display of that size is made with.
  static platform::VirtualDisplayDescriptor descriptor(const std::string& name, uint32_t pixelWidth,
                                                       uint32_t pixelHeight, uint32_t serial);
  static platform::VirtualDisplaySettings settings(uint32_t pixelWidth, uint32_t pixelHeight, double refreshRate);

  platform::DisplayID displayID() const;  // 0 once destroyed
  uint32_t pixelWidth() const { return pixelWidth_; }
  double requestedRefreshRate() const { return requestedRefreshRate_; }
  double currentRefreshRate() const;     // 0 without a current mode

  // One look: sets the first listed 2x mode of that pixel size (height 0: any
  // height): true when set, false when the system refused it, nothing when no
  // such mode is listed (yet).
  std::optional<bool> applyHiDPIMode(int64_t pixelWidth, int64_t pixelHeight);
  // Looks up to 25 times, 100 ms apart, without blocking a thread; false when
  // no such mode appeared, the display has no 2x modes at all, or the system
  // refused the one found.
  boost::asio::awaitable<bool> switchToHiDPI(int64_t pixelWidth, int64_t pixelHeight = 0);
  // False once the display lists modes and none is 2x: no wait for a 2x
  // width can end then. True while nothing is listed yet.
  bool mayTurnHiDPI() const;
  boost::asio::awaitable<bool> switchToHiDPI() { return switchToHiDPI(pixelWidth_, 0); }
  void destroy();

 private:
  CorvaneVirtualDisplay() = default;
  std::shared_ptr<platform::Displays> displays_;
  std::shared_ptr<platform::VirtualDisplay> display_;
  uint32_t pixelWidth_ = 0;
  double requestedRefreshRate_ = 0;
  mutable std::mutex mutex_;
  bool destroyed_ = false;
};

}  // namespace corvane
