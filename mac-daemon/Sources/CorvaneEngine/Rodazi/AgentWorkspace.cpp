#include "CorvaneEngine/Rodazi/AgentWorkspace.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cmath>

#include "CorvanePrivate/CorvaneWindows.h"

namespace corvane {

std::optional<platform::Rect> AgentWorkspace::visibleArea(platform::Displays& displays, platform::Point around) {
  auto ids = displays.activeDisplays();
  if (!ids || ids->empty()) ids = displays.onlineDisplays();
  if (!ids || ids->empty()) return std::nullopt;
  for (platform::DisplayID id : *ids) {
    const platform::Rect frame = displays.bounds(id);
    if (frame.isEmpty() || !frame.contains(around)) continue;
    return displays.visibleArea(id);
  }
  return displays.visibleArea(ids->front());
}

boost::asio::awaitable<std::optional<platform::Rect>> AgentWorkspace::visibleAreaOnMain(
    boost::asio::any_io_executor main, platform::Displays& displays, platform::Point around) {
  // The caller's frame keeps `displays` alive while the read runs.
  auto read = [&displays, around]() -> boost::asio::awaitable<std::optional<platform::Rect>> {
    co_return visibleArea(displays, around);
  };
  co_return co_await boost::asio::co_spawn(main, std::move(read), boost::asio::use_awaitable);
}

platform::Rect AgentWorkspace::frame(const platform::Rect& window, const platform::Rect& visible) {
  const double width = std::min(visible.width, size.width);
  const double height = std::min(visible.height, size.height);
  const double x = std::min(std::max(window.minX(), visible.minX()), visible.maxX() - width);
  const double y = std::min(std::max(window.minY(), visible.minY()), visible.maxY() - height);
  return {x, y, width, height};
}

bool AgentWorkspace::apply(platform::Accessibility& ax, const platform::Rect& frame, int64_t pid, int64_t windowId) {
  if (!std::isfinite(frame.x) || !std::isfinite(frame.y) || !std::isfinite(frame.width) ||
      !std::isfinite(frame.height))
    return false;
  const auto window = CorvaneCopyWindowElement(ax, pid, windowId);
  if (!window) return false;
  (void)ax.setAttributeValue(*window, platform::AX::position, frame.origin());
  const bool sized = ax.setAttributeValue(*window, platform::AX::size, frame.size()) == platform::AXError::success;
  (void)ax.setAttributeValue(*window, platform::AX::position, frame.origin());
  return sized;
}

}  // namespace corvane
