#include "CorvaneEngine/Windows/WindowList.h"

#include <algorithm>

namespace corvane::WindowList {

bool isClickableLayer(int64_t layer) {
  return std::find(clickableLayers.begin(), clickableLayers.end(), layer) != clickableLayers.end();
}

std::vector<WindowTarget> onScreen(platform::WindowServer& server) {
  auto records = server.copyWindowInfo(
      platform::kCGWindowListOptionOnScreenOnly | platform::kCGWindowListExcludeDesktopElements,
      platform::kCGNullWindowID);
  std::vector<WindowTarget> out;
  if (!records) return out;
  for (const auto& r : *records) {
    const auto number = r.number();
    const auto pid = r.ownerPid();
    const auto layer = r.layer();
    if (!number || !pid || !layer) continue;
    // A window without an alpha key stays; a fully transparent one does not.
    if (const auto alpha = r.alpha(); alpha && !(*alpha > 0)) continue;
    const auto bounds = r.bounds();
    if (!bounds || !(bounds->width > 1) || !(bounds->height > 1)) continue;
    out.push_back({*number, *pid, *bounds, *layer});
  }
  return out;
}

std::optional<WindowTarget> window(int64_t id, const std::vector<WindowTarget>& list) {
  for (const auto& w : list)
    if (w.id == id) return w;
  return std::nullopt;
}

std::optional<WindowTarget> topmost(int64_t pid, platform::Point at, const std::vector<WindowTarget>& list) {
  for (const auto& w : list)
    if (w.pid == pid && isClickableLayer(w.layer) && w.bounds.contains(at)) return w;
  return std::nullopt;
}

}  // namespace corvane::WindowList
