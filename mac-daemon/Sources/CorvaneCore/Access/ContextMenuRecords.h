#pragma once
// The plain records of relaying an app's own context menu to the device whose touch opened it: the
// entries read from the menu, the touch and its gesture, where the menu sits, who holds which tab, the
// menu app's on-screen windows, and the offer sent to the device.
//
// Records that name a viewer are generic over the viewer identity `V`: any value that is hashable,
// comparable for equality and copyable across threads (the engine uses its connection id).
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "CorvaneCore/Access/AXMenuItemInfo.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Geometry.h"

namespace corvane {

// One item as read from a menu on the Mac, before cleaning. An empty title stands for a separator.
struct ContextMenuEntry {
  std::string title;
  std::optional<std::string> shortcut;  // the key equivalent as the menu reader renders it
  bool enabled = true;
  bool checked = false;
  std::optional<std::vector<ContextMenuEntry>> submenu;  // when the submenu was read
  bool lazy = false;  // opens a submenu whose entries were not read

  // Empty title, no shortcut, enabled, unchecked, no submenu, not lazy.
  static ContextMenuEntry separator() { return ContextMenuEntry{}; }

  bool operator==(const ContextMenuEntry&) const = default;
};

// How the device's touch asked for the menu, kept to replay the same gesture at the same point.
struct ContextMenuGesture {
  enum class Kind : uint8_t { click, secondaryClick };

  // A primary click with the modifier-flag mask of the input events that went with it.
  static constexpr ContextMenuGesture click(uint64_t flags) { return {Kind::click, flags}; }
  static constexpr ContextMenuGesture secondaryClick() { return {Kind::secondaryClick, 0}; }

  Kind kind = Kind::click;
  uint64_t flags = 0;  // only meaningful for a click

  // "clique" for a click whatever its flags, "clique direito" for a secondary click.
  std::string_view logText() const;

  friend bool operator==(const ContextMenuGesture& a, const ContextMenuGesture& b) {
    return a.kind == b.kind && (a.kind == Kind::secondaryClick || a.flags == b.flags);
  }
};

// The latest touch of a viewer that may open a context menu.
template <class V>
struct ContextMenuTouch {
  V viewer;
  int64_t tabId = 0;
  int64_t pid = 0;  // the app owning the tab's window
  double x = 0;     // as the device sent it, in its space for the tab
  double y = 0;
  HostClock::time_point at;             // when the host recorded the touch
  std::optional<platform::Point> point;  // on the Mac's screen; absent when the touch maps nowhere
  ContextMenuGesture gesture;

  bool operator==(const ContextMenuTouch&) const = default;
};

// Where a newly opened menu sits, in global screen points.
struct ContextMenuPlacement {
  std::optional<platform::Rect> menu;  // the menu element's frame
  std::optional<std::string> parentRole;
  std::optional<platform::Rect> parentFrame;

  bool operator==(const ContextMenuPlacement&) const = default;
};

// The people holding one tab.
template <class V>
struct ContextMenuHolder {
  int64_t pid = 0;  // the app behind the tab's window
  int64_t tabId = 0;
  std::unordered_set<V> people;

  bool operator==(const ContextMenuHolder&) const = default;
};

// One on-screen window as the window list reports it.
struct ContextMenuWindow {
  int64_t id = 0;  // the window number
  int64_t pid = 0;
  int64_t layer = 0;  // 101 is the layer in which the Mac draws open menus

  bool operator==(const ContextMenuWindow&) const = default;
};

// The context menu as sent to the device.
struct ContextMenuOffer {
  int64_t id = 0;  // unique among the menus relayed during one run; the device quotes it back
  int64_t tab = 0;
  double x = 0;  // the touch as the device sent it
  double y = 0;
  std::vector<AXMenuItemInfo> items;  // cleaned, submenus nested

  // Exactly "type" ("context_menu"), "id", "tab", "x", "y" and "items" (each item's own JSON form),
  // "items" also when empty.
  boost::json::object fields() const;

  bool operator==(const ContextMenuOffer&) const = default;
};

}  // namespace corvane
