#include "CorvaneCore/Policies/ParkingSpot.h"

#include "CorvaneCore/Policies/PlainGeometry.h"

namespace corvane {

bool ParkingSpot::anyVirtual(std::span<const std::optional<ParkingSpot>> spots) {
  for (const auto& s : spots) {
    if (s && s->isVirtual()) return true;
  }
  return false;
}

std::vector<int64_t> ParkingSpot::slots(std::span<const std::pair<int64_t, std::optional<ParkingSpot>>> entries,
                                        WindowPlace on) {
  std::vector<int64_t> out;
  for (const auto& [slot, spot] : entries) {
    if (spot && spot->place == on) out.push_back(slot);
  }
  return out;
}

platform::Rect ParkingSpot::usable(std::optional<platform::Rect> visible, const platform::Rect& full) {
  if (visible && plain::usable(*visible) && visible->width > 0 && visible->height > 0 &&
      full.contains(platform::Point{visible->midX(), visible->midY()})) {
    return *visible;
  }
  return full;
}

}  // namespace corvane
