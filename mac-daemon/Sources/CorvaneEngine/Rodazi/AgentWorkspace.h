#pragma once
// The assistant works in windows of one fixed size, so that what she sees and
// where she clicks do not depend on how the owner last left a window. This
// holds that size and three small operations over it: the free area of the
// screen around a point (its frame without the menu bar and the Dock), the
// working frame a window gets inside such an area, and moving and sizing a
// window to a frame through accessibility. All rectangles are in global
// top-left points.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>

#include "platform/Accessibility.h"
#include "platform/Displays.h"

namespace corvane {

struct AgentWorkspace {
  static constexpr platform::Size size{1728, 1117};

  // The visible area of the first display (active ones, else online ones)
  // whose bounds hold the point, or of the first display when none does;
  // nothing when there is no display or the lists cannot be read. Reads the
  // display list: call it on the main queue.
  static std::optional<platform::Rect> visibleArea(platform::Displays& displays, platform::Point around);
  // The same, read on `main` (the main queue) from wherever the caller runs; the caller resumes
  // on its own executor.
  static boost::asio::awaitable<std::optional<platform::Rect>> visibleAreaOnMain(boost::asio::any_io_executor main,
                                                                               platform::Displays& displays,
                                                                               platform::Point around);
  // The working size, or the whole area when that is smaller, keeping the
  // window's top-left corner where it can and lying inside the area.
  static platform::Rect frame(const platform::Rect& window, const platform::Rect& visible);
  // Position, size, then position again; true exactly when the size was set.
  // A window that cannot be found (ids beyond their widths included) is false.
  static bool apply(platform::Accessibility& ax, const platform::Rect& frame, int64_t pid, int64_t windowId);
};

}  // namespace corvane
