#include "CorvaneCore/Policies/TabPanelRule.h"

#include "CorvaneCore/Policies/PlainGeometry.h"

namespace corvane {

bool TabPanelRule::bigEnough(const platform::Rect& frame) {
  return plain::usable(frame) && frame.width >= minWidth && frame.height >= minHeight;
}

bool TabPanelRule::shows(int64_t layer, const platform::Rect& frame, const platform::Rect& tab,
                         std::optional<bool> accessibleWindow, std::optional<WindowKind> kind, bool adapted,
                         bool popover) {
  if (popover || !bigEnough(frame)) return false;
  if (layer == 0 && accessibleWindow == true && kind && kind->isFloating()) return true;
  if (!plain::usable(tab)) return false;
  const platform::Rect grown = tab.insetBy(-slack, -slack);
  if (grown.contains(frame)) return false;
  if (layer == floatingLayer) return true;
  if (layer == popUpMenuLayer) return adapted && frame.intersects(grown);
  if (layer == 0 && accessibleWindow == false) return frame.intersects(grown);
  return false;
}

std::set<int64_t> TabPanelRule::tabWindowIds(std::span<const std::pair<int64_t, bool>> tabs) {
  std::set<int64_t> out;
  for (const auto& [window, prompt] : tabs) {
    if (!prompt) out.insert(window);
  }
  return out;
}

bool TabPanelRule::needsVerdict(int64_t layer, const platform::Rect& frame) {
  return (layer == 0 || layer == floatingLayer) && bigEnough(frame);
}

bool TabPanelRule::floats(int64_t layer, const platform::Rect& frame, WindowKind kind) {
  return kind != WindowKind::tab && needsVerdict(layer, frame);
}

}  // namespace corvane
