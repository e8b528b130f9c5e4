#include "CorvaneCore/Policies/DisplayInventory.h"

#include <algorithm>

namespace corvane {

bool DisplayInventory::isVirtual(const Screen& s) {
  return (s.vendor == vornVendor && s.model == vornModel) ||
         (s.vendor == placeholderVendor && s.model == placeholderModel);
}

bool DisplayInventory::isRealMonitor(const Screen& s) { return s.builtin || !isVirtual(s); }

bool DisplayInventory::hasMonitor(const std::vector<Screen>& screens) {
  return std::any_of(screens.begin(), screens.end(), isRealMonitor);
}

std::optional<DisplayInventory::Screen> DisplayInventory::ownerMonitor(uint32_t main,
                                                                       const std::vector<Screen>& screens) {
  std::optional<Screen> builtin, first;
  for (const auto& s : screens) {
    if (!isRealMonitor(s)) continue;
    if (s.id == main) return s;
    if (s.builtin && !builtin) builtin = s;
    if (!first) first = s;
  }
  return builtin ? builtin : first;
}

std::optional<platform::Size> DisplayShift::delta(const platform::Rect& from, const platform::Rect& to) {
  if (!(from.width > 0) || !(to.width > 0)) return std::nullopt;
  if (from.origin() == to.origin()) return std::nullopt;
  return platform::Size{to.minX() - from.minX(), to.minY() - from.minY()};
}

std::optional<platform::Point> DisplayShift::windowOrigin(const platform::Rect& window, const platform::Size& delta,
                                                          const platform::Rect& display) {
  if (display.contains(window.origin())) return std::nullopt;
  const platform::Point moved{window.x + delta.width, window.y + delta.height};
  if (!display.contains(moved)) return std::nullopt;
  return moved;
}

}  // namespace corvane
