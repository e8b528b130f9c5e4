#pragma once
// Which windows next to a tab's window are shown to the tab's viewers as its panels (palettes, menus,
// inspectors, dialogs), which deserve a kind reading, and which count as floating rather than tabs.
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <utility>

#include "CorvaneCore/Policies/WindowKind.h"
#include "CorvaneCore/Geometry.h"

namespace corvane {

struct TabPanelRule {
  static constexpr int64_t floatingLayer = 3;
  static constexpr int64_t popUpMenuLayer = 101;
  static constexpr std::string_view popoverRole = "AXPopover";
  // Smaller windows never count.
  static constexpr double minWidth = 120;
  static constexpr double minHeight = 60;
  // The tab's frame grows by this much on every side before containment and overlap tests.
  static constexpr double slack = 2;

  static bool isPopover(std::optional<std::string_view> role, int64_t elementWindowId, int64_t windowId) {
    return role == popoverRole && elementWindowId == windowId;
  }
  static bool isWindow(std::optional<std::string_view> role) { return !role || *role == "AXWindow"; }

  // An accessible layer-0 dialog or tool is shown before the containment test; otherwise a window lying
  // within the tab's grown frame is not, floating windows are, pop-up menus are over adapted tabs, and
  // non-accessible layer-0 windows are when they overlap.
  static bool shows(int64_t layer, const platform::Rect& frame, const platform::Rect& tab,
                    std::optional<bool> accessibleWindow, std::optional<WindowKind> kind, bool adapted, bool popover);
  // `classified`: the file-panel classification of the window's traits, absent without traits.
  static bool isFilePanel(int64_t windowId, const std::set<int64_t>& knownPanels, std::optional<bool> classified) {
    if (knownPanels.contains(windowId)) return true;
    return classified.value_or(false);
  }
  // Window ids of the tabs that are not prompt tabs; entries are (window id, is prompt).
  static std::set<int64_t> tabWindowIds(std::span<const std::pair<int64_t, bool>> tabs);
  static bool needsVerdict(int64_t layer, const platform::Rect& frame);
  static bool floats(int64_t layer, const platform::Rect& frame, WindowKind kind);

 private:
  static bool bigEnough(const platform::Rect& frame);
};

}  // namespace corvane
