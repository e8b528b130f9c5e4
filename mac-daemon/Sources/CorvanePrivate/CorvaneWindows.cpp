#include "CorvanePrivate/CorvaneWindows.h"

#include <cmath>
#include <limits>
#include <variant>
#include <vector>

namespace corvane {

namespace {

bool windowIdsInRange(int64_t pid, int64_t windowId) {
  return pid > 0 && pid <= std::numeric_limits<int32_t>::max() && windowId > 0 &&
         windowId <= std::numeric_limits<uint32_t>::max();
}

template <class T>
std::optional<T> windowAttribute(platform::Accessibility& ax, const platform::AXElement& e, const char* name) {
  auto r = ax.copyAttributeValue(e, name);
  if (!r.ok()) return std::nullopt;
  if (const auto* v = std::get_if<T>(&r.value)) return *v;
  return std::nullopt;
}

}  // namespace

platform::WindowNumber CorvaneWindowIdentifier(platform::Accessibility& ax, const platform::AXElement& element) {
  return ax.windowNumber(element);
}

std::optional<platform::AXElement> CorvaneCopyWindowElement(platform::Accessibility& ax, int64_t pid,
                                                            int64_t windowId) {
  if (!windowIdsInRange(pid, windowId)) return std::nullopt;
  const auto app = ax.applicationElement(platform::Pid(pid));
  auto windows = windowAttribute<std::vector<platform::AXElement>>(ax, app, platform::AX::windows);
  if (!windows) return std::nullopt;
  for (const auto& w : *windows)
    if (int64_t(CorvaneWindowIdentifier(ax, w)) == windowId) return w;
  return std::nullopt;
}

bool CorvaneRestoreMinimizedWindow(platform::Accessibility& ax, int64_t pid, int64_t windowId) {
  auto window = CorvaneCopyWindowElement(ax, pid, windowId);
  if (!window) return false;
  // The caller falls back to restoring the whole app when this one fails.
  return ax.setAttributeValue(*window, platform::AX::minimized, platform::AXValue(false)) ==
         platform::AXError::success;
}

bool CorvaneSetWindowFrame(platform::Accessibility& ax, int64_t pid, int64_t windowId, double x, double y,
                           double width, double height) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) return false;
  auto window = CorvaneCopyWindowElement(ax, pid, windowId);
  if (!window) return false;
  const platform::Point origin{x, y};
  const platform::Size size{width, height};
  // Position first so the size fits where it lands, then again for windows
  // that moved themselves while resizing. Single refusals show in the read-back.
  (void)ax.setAttributeValue(*window, platform::AX::position, origin);
  (void)ax.setAttributeValue(*window, platform::AX::size, size);
  (void)ax.setAttributeValue(*window, platform::AX::position, origin);
  const auto at = windowAttribute<platform::Point>(ax, *window, platform::AX::position);
  const auto got = windowAttribute<platform::Size>(ax, *window, platform::AX::size);
  if (!at || !got) return false;
  auto near = [](double a, double b) { return std::abs(a - b) <= windowFrameTolerance; };
  return near(at->x, x) && near(at->y, y) && near(got->width, width) && near(got->height, height);
}

}  // namespace corvane
