#pragma once
// Finds the window lying above a target app's window at a click point, so the engine can clear the
// way before it clicks.
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "CorvaneCore/Windows/WindowTarget.h"
#include "CorvaneCore/Geometry.h"

namespace corvane {

struct TapCover {
  // The window list's own entry, so a fresh list is tested as read, without a copy.
  using Window = WindowTarget;

  // Walks `windows` front to back, skipping windows of other layers than `clickable`, of an ignored
  // process, or not containing the point (minimum edges in, maximum edges out). The first window left
  // decides: none when it belongs to `over`, else it is the cover. Windows with unusable bounds and
  // unusable points never count.
  static std::optional<Window> cover(int64_t over, platform::Point at, const std::vector<Window>& windows,
                                     const std::set<int64_t>& clickable, const std::set<int64_t>& ignoring);
  // The same walk for one window: none when the first window left is `window`
  // itself, else it is the cover (another window of the same app included).
  static std::optional<Window> coverOfWindow(int64_t window, platform::Point at, const std::vector<Window>& windows,
                                             const std::set<int64_t>& clickable, const std::set<int64_t>& ignoring);
};

}  // namespace corvane
