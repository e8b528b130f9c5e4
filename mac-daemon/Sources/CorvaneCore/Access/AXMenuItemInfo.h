#pragma once
// Menu trees as viewers and the assistant receive them: an app's menu bar and
// the context menus relayed to a device.
#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The standard menus of a menu bar that the menu reader recognises.
enum class AXMenuKind { apple, app, window, help, services };

// Exactly "apple", "app", "window", "help" or "services" (case-sensitive); nothing otherwise.
std::optional<AXMenuKind> axMenuKind(std::string_view rawValue);
std::string_view rawValue(AXMenuKind kind);

struct AXMenuItemInfo {
  std::string title;
  std::optional<std::string> shortcut;  // modifier symbols followed by the key
  bool enabled = true;
  bool checked = false;
  std::vector<AXMenuItemInfo> items;  // the submenu's items when they were read, in menu order
  bool separatorBefore = false;       // a separator line stands before this item
  bool hasSubmenu = false;            // choosing it opens a submenu, read or not
  bool truncated = false;             // only part of the submenu was listed
  std::optional<AXMenuKind> kind;
  bool lazy = false;  // the submenu was not read; opening the item later fetches it

  // A copy with other submenu items; every other field, hasSubmenu and truncated
  // included, is kept.
  AXMenuItemInfo withItems(std::vector<AXMenuItemInfo> items) const;

  // "title" and "enabled" always; "shortcut" and "kind" when set; "items" when
  // not empty; "checked", "separatorBefore", "submenu", "truncated" and "lazy"
  // only as true.
  boost::json::object json() const;

  bool operator==(const AXMenuItemInfo&) const = default;
};

}  // namespace corvane
