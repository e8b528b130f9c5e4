#pragma once
// Where one tab's window is parked: on which place, which display, within which bounds; and the small
// rules the geometry code applies to spots.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "CorvaneCore/Policies/WindowPlace.h"
#include "CorvaneCore/Geometry.h"

namespace corvane {

struct ParkingSpot {
  WindowPlace place;
  uint32_t displayID = 0;
  // Global screen points: the area of that display given to windows.
  platform::Rect bounds;

  bool isVirtual() const { return place == WindowPlace::virtualDisplay; }
  // The virtual display may have been recreated or moved since the spot was recorded, so a virtual spot
  // takes its current bounds and id; a real-screen spot keeps its own.
  platform::Rect liveBounds(const platform::Rect& virtualBounds) const { return isVirtual() ? virtualBounds : bounds; }
  std::optional<uint32_t> liveDisplayID(std::optional<uint32_t> virtualDisplayID) const {
    return isVirtual() ? virtualDisplayID : std::optional<uint32_t>(displayID);
  }
  // No sibling windows are presized on the real screen.
  platform::Rect siblingArea(const platform::Rect& virtualArea) const {
    return isVirtual() ? virtualArea : platform::Rect{};
  }

  static bool anyVirtual(std::span<const std::optional<ParkingSpot>> spots);
  // Slots whose spot is on `on`, in list order, repeats kept.
  static std::vector<int64_t> slots(std::span<const std::pair<int64_t, std::optional<ParkingSpot>>> entries,
                                    WindowPlace on);
  // The visible area when it has area and its centre lies on the display, else the whole display.
  static platform::Rect usable(std::optional<platform::Rect> visible, const platform::Rect& full);

  friend bool operator==(const ParkingSpot& a, const ParkingSpot& b) {
    return a.place.value == b.place.value && a.displayID == b.displayID && a.bounds == b.bounds;
  }
};

}  // namespace corvane
