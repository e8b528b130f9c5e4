#pragma once
// The host's parking display: the lanes its windows are staggered in, the
// windows that wandered onto it without a tab, and a tab's window that left it.
// Rectangles in global screen points. Pure functions, no state.
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "CorvaneCore/Records/WindowInfo.h"
#include "CorvaneCore/Geometry.h"

namespace corvane {

struct VirtualLayout {
  static constexpr double laneStep = 64;  // points, both right and down
  static constexpr int64_t lanes = 6;     // slots above 5 share slot 5's offset

  // (o, o) with o = min(max(slot, 0), 5) x 64.
  static platform::Size slotOffset(int64_t slot);
  static platform::Point origin(const platform::Rect& display, int64_t slot);
  // The widest window that fits from the slot's origin; never negative.
  static double maxWindowWidth(const platform::Rect& display, int64_t slot);
  // The smallest of 0, 1, 2 ... not in `used`; not limited to the six lanes.
  static int64_t lowestFreeSlot(std::span<const int64_t> used);
};

struct VirtualIntruders {
  // Only a virtual display that lies apart from the visible screens can hide windows.
  static bool applies(const platform::Rect& virtualDisplay, const platform::Rect& visible);
  // In list order, the windows centred on the virtual display that are not kept.
  static std::vector<WindowInfo> pick(const std::vector<WindowInfo>& windows, const platform::Rect& virtualDisplay,
                                      const std::set<int64_t>& keepIds, const std::set<int64_t>& keepPids);
  // The window's size limited to the visible area, centred in it.
  static platform::Rect home(const platform::Rect& frame, const platform::Rect& visible);
};

struct SlotReturn {
  // `captured` when the capture frame is centred on the display and the window
  // (when its frame is known) is not; otherwise nothing to do.
  static std::optional<platform::Rect> target(const std::optional<platform::Rect>& window,
                                              const platform::Rect& captured, const platform::Rect& display);
};

}  // namespace corvane
