#pragma once
// Telling the host's own virtual displays from the owner's real monitors,
// moving parked windows after a display moved, and how long a sleeping
// display is woken for a capture. Pure functions, no state.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Geometry.h"

namespace corvane {

// Four ASCII characters packed big-endian, as display identities are written.
constexpr uint32_t displayFourCharCode(std::string_view s) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

struct DisplayInventory {
  struct Screen {
    uint32_t id = 0;
    uint32_t vendor = 0;
    uint32_t model = 0;
    bool builtin = false;
    bool operator==(const Screen&) const = default;
  };

  // The vendor and model codes the host gives every virtual display it creates.
  static constexpr uint32_t vornVendor = 0x766E;
  static constexpr uint32_t vornModel = 0x6473;
  // A second identity that also marks a screen as virtual.
  static constexpr uint32_t placeholderVendor = displayFourCharCode("VIRT");
  static constexpr uint32_t placeholderModel = displayFourCharCode("DISP");
  // How long a parking display that no tab uses stays before it is removed.
  static constexpr HostClock::duration removalGrace = std::chrono::seconds(30);

  static bool isVirtual(const Screen& s);
  // Built in, or not one of the virtual identities.
  static bool isRealMonitor(const Screen& s);
  static bool hasMonitor(const std::vector<Screen>& screens);
  // Among the real monitors in list order: the main display, else the first
  // built-in one, else the first one; nothing without a real monitor.
  static std::optional<Screen> ownerMonitor(uint32_t main, const std::vector<Screen>& screens);
  static bool keepsVirtualDisplay(bool hasMonitor, bool adaptedTabs) { return adaptedTabs || !hasMonitor; }
};

struct DisplayShift {
  // The move of a display's origin; nothing for a frame without width or an unmoved origin.
  static std::optional<platform::Size> delta(const platform::Rect& from, const platform::Rect& to);
  // Where a window left behind by the move goes: its origin moved by `delta`,
  // when the display (its new frame) holds that point and not the old origin.
  static std::optional<platform::Point> windowOrigin(const platform::Rect& window, const platform::Size& delta,
                                                     const platform::Rect& display);
};

struct DisplayWakeRetry {
  static constexpr HostClock::duration span = std::chrono::seconds(60);
  static constexpr HostClock::duration interval = std::chrono::seconds(1);

  static bool keepsTrying(std::chrono::duration<double> elapsed) { return elapsed < span; }
  // A failed attempt is retried only while nothing runs.
  static bool retriesAfterFailure(bool isStarted) { return !isStarted; }
  static bool stillWanted(int64_t generation, int64_t current, bool isActive, bool isStarted, bool watched) {
    return generation == current && isActive && watched && !isStarted;
  }
};

}  // namespace corvane
