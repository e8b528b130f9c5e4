#include "CorvaneCore/Access/ContextMenuRule.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace corvane::ContextMenuRule {

namespace {

bool contextMenuNotTopParent(std::optional<std::string_view> role) {
  return role && std::find(notTopParents.begin(), notTopParents.end(), *role) != notTopParents.end();
}

bool contextMenuIs(std::optional<std::string_view> role, std::string_view what) { return role && *role == what; }

}  // namespace

// ---- Recognition and addressing ---------------------------------------------------------------------

bool isTopMenu(std::optional<std::string_view> role, std::optional<std::string_view> parentRole) {
  return contextMenuIs(role, menuRole) && !contextMenuNotTopParent(parentRole);
}

std::optional<Kind> menuKind(std::optional<std::string_view> role, std::optional<std::string_view> parentRole,
                             bool holdsItems) {
  if (!role) return std::nullopt;
  if (*role == menuRole) {
    if (contextMenuNotTopParent(parentRole)) return std::nullopt;
    return Kind::native;
  }
  if (contextMenuNotTopParent(role)) return std::nullopt;
  if (contextMenuIs(parentRole, menuRole) || contextMenuNotTopParent(parentRole)) return std::nullopt;
  if (holdsItems) return Kind::page;
  return std::nullopt;
}

bool takesSubmenu(std::optional<std::string_view> role, bool awaiting) {
  return awaiting && contextMenuIs(role, menuRole);
}

bool placed(const ContextMenuPlacement& placement, const std::optional<platform::Point>& point) {
  // A point that is not a number lies nowhere, and must not come out as distance 0.
  if (!point || !std::isfinite(point->x) || !std::isfinite(point->y)) return false;
  if (placement.parentRole == popUpRole && placement.parentFrame && placement.parentFrame->contains(*point)) {
    return true;
  }
  if (!placement.menu) return false;
  const platform::Rect& m = *placement.menu;
  const double dx = std::max({m.minX() - point->x, point->x - m.maxX(), 0.0});
  const double dy = std::max({m.minY() - point->y, point->y - m.maxY(), 0.0});
  return std::sqrt(dx * dx + dy * dy) <= touchReach;
}

MenuWindows menuWindowsVerdict(const std::vector<int64_t>& ids, int attempt, Kind kind) {
  if (!ids.empty()) return MenuWindows::hide(ids);
  if (kind == Kind::page) return MenuWindows::of(MenuWindows::Case::overVideo);
  if (attempt > windowWaits - 1) return MenuWindows::of(MenuWindows::Case::keepInVideo);
  return MenuWindows::of(MenuWindows::Case::wait);
}

std::vector<int64_t> menuWindowIds(const std::vector<ContextMenuWindow>& windows, int64_t pid) {
  std::vector<int64_t> ids;
  for (const auto& w : windows) {
    if (w.pid == pid && w.layer == popUpMenuLayer) ids.push_back(w.id);
  }
  return ids;
}

bool hidesPanel(int64_t layer, int64_t pid, const std::unordered_set<int64_t>& nativeMenuPids) {
  return layer == popUpMenuLayer && nativeMenuPids.contains(pid);
}

std::string passedOverText(std::optional<std::string_view> role, std::optional<std::string_view> parentRole,
                           const std::vector<std::optional<std::string>>& childRoles,
                           const std::vector<std::optional<std::string>>& grandchildRoles) {
  static constexpr std::string_view dot = " \u00B7 ";
  std::string text = "papel ";
  text += role.value_or(noRoleText);
  text += dot;
  text += "pai ";
  text += parentRole.value_or(noRoleText);
  text += dot;
  if (auto children = rolesText(childRoles)) {
    text += "filhos ";
    text += *children;
  } else {
    text += "sem filhos";
  }
  text += dot;
  if (auto grandchildren = rolesText(grandchildRoles)) {
    text += "netos ";
    text += *grandchildren;
  } else {
    text += "sem netos";
  }
  return text;
}

std::optional<std::string> rolesText(const std::vector<std::optional<std::string>>& roles) {
  if (roles.empty()) return std::nullopt;
  std::vector<std::pair<std::string_view, std::size_t>> counts;  // first-appearance order
  std::size_t missing = 0;
  for (const auto& r : roles) {
    const std::string_view name = r ? std::string_view(*r) : noRoleText;
    if (name == noRoleText) {
      ++missing;
      continue;
    }
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == name; });
    if (it == counts.end()) {
      counts.emplace_back(name, 1);
    } else {
      ++it->second;
    }
  }
  if (missing > 0) counts.emplace_back(noRoleText, missing);
  std::string text;
  for (const auto& [name, count] : counts) {
    if (!text.empty()) text += ", ";
    text += name;
    text += "\u00D7";
    text += std::to_string(count);
  }
  return text;
}

// ---- Reading and cleaning the items -------------------------------------------------------------------

bool ownsWindowMenus(std::optional<std::string_view> windowSubrole) {
  return !contextMenuIs(windowSubrole, standardWindowSubrole);
}

bool holdsItemsInline(const std::vector<std::optional<std::string>>& childRoles) {
  bool item = false;
  for (const auto& r : childRoles) {
    if (r && *r == menuRole) return false;
    if (r && *r == menuItemRole) item = true;
  }
  return item;
}

SubmenuShape submenuShape(const std::optional<std::vector<ContextMenuEntry>>& nested, bool opensMenu) {
  if (nested && !nested->empty()) return {nested, false};
  return {std::nullopt, opensMenu};
}

std::optional<std::string> pageItemTitle(std::optional<std::string_view> title,
                                         std::optional<std::string_view> description,
                                         const std::vector<std::optional<std::string>>& texts) {
  auto usable = [](std::optional<std::string_view> t) -> std::optional<std::string> {
    if (!t || jr::isBlank(*t)) return std::nullopt;
    return std::string(jr::trimmed(*t));
  };
  if (auto t = usable(title)) return t;
  if (auto t = usable(description)) return t;
  for (const auto& text : texts) {
    if (auto t = usable(text ? std::optional<std::string_view>(*text) : std::nullopt)) return t;
  }
  return std::nullopt;
}

std::vector<ContextMenuEntry> withSeparators(const std::vector<ContextMenuEntry>& entries,
                                             const std::set<std::size_t>& before) {
  std::vector<ContextMenuEntry> out;
  out.reserve(entries.size() + before.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (before.contains(i)) out.push_back(ContextMenuEntry::separator());
    out.push_back(entries[i]);
  }
  return out;
}

std::vector<AXMenuItemInfo> clean(const std::vector<ContextMenuEntry>& entries, int depth) {
  std::vector<AXMenuItemInfo> kept;
  std::unordered_set<std::string> seen;
  bool pendingSeparator = false;
  for (const auto& entry : entries) {
    if (kept.size() >= maxItemsPerMenu) break;
    const std::string title(jr::trimmed(entry.title));
    if (title.empty()) {
      pendingSeparator = !kept.empty();
      continue;
    }
    if (!seen.insert(title).second) continue;
    AXMenuItemInfo item;
    item.title = title;
    item.shortcut = entry.shortcut;
    item.enabled = entry.enabled;
    item.checked = entry.checked;
    if (depth < maxDepth) {
      if (entry.submenu) {
        item.items = clean(*entry.submenu, depth + 1);
        item.hasSubmenu = true;
        item.lazy = false;
      } else {
        item.hasSubmenu = entry.lazy;
        item.lazy = entry.lazy;
      }
    } else {
      item.hasSubmenu = entry.submenu.has_value() || entry.lazy;
      item.lazy = !entry.submenu && entry.lazy;
    }
    item.separatorBefore = pendingSeparator;
    pendingSeparator = false;
    kept.push_back(std::move(item));
  }
  return kept;
}

// ---- Answering, reopening and closing ---------------------------------------------------------------

bool offers(const Path& path, const std::vector<AXMenuItemInfo>& items) {
  const std::vector<AXMenuItemInfo>* level = &items;
  for (std::size_t i = 0; i < path.size(); ++i) {
    auto it = std::find_if(level->begin(), level->end(), [&](const auto& item) { return item.title == path[i]; });
    if (it == level->end() || !it->enabled) return false;
    if (i + 1 == path.size()) return !it->hasSubmenu;
    if (!it->hasSubmenu) return false;
    level = &it->items;
  }
  return false;  // the empty path
}

std::string pathText(const Path& path) {
  std::string text;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) text += pathSeparator;
    text += path[i];
  }
  return text;
}

std::vector<AXMenuItemInfo> expanding(const std::vector<AXMenuItemInfo>& items, const Path& at,
                                      const std::vector<AXMenuItemInfo>& newItems) {
  if (at.empty()) return items;
  std::vector<AXMenuItemInfo> out = items;
  auto it = std::find_if(out.begin(), out.end(), [&](const auto& item) { return item.title == at.front(); });
  if (it == out.end()) return out;
  if (at.size() == 1) {
    it->items = newItems;
  } else {
    it->items = expanding(it->items, Path(at.begin() + 1, at.end()), newItems);
  }
  return out;
}

std::set<Path> openAfter(const std::set<Path>& open, const Path& opening) {
  std::set<Path> after;
  for (const auto& p : open) {
    if (p.size() < opening.size() && std::equal(p.begin(), p.end(), opening.begin())) after.insert(p);
  }
  after.insert(opening);
  return after;
}

bool pressesOnTheWay(bool opensMenu) { return opensMenu; }

PickWay pickWay(bool parked) { return parked ? PickWay::reopenFirst : PickWay::pressOpen; }

bool closesOnMac(bool parked) { return !parked; }

bool parksOnMac(Kind kind, bool hasPoint) { return kind == Kind::page && hasPoint; }

bool unreadableStaysInVideo(Kind kind) { return kind == Kind::page; }

ClosedNotice closedNotice(Kind kind, bool parked, bool canReopen, bool answered) {
  if (parked) return ClosedNotice::ignored;
  if (kind == Kind::page && canReopen && !answered) return ClosedNotice::parks;
  return ClosedNotice::ends;
}

bool takesReopened(std::optional<Kind> kind, bool awaitingReopen) { return kind == Kind::page && awaitingReopen; }

bool pageMenuOpen(bool listedWithItems, bool itemUnderIt) { return listedWithItems || itemUnderIt; }

std::vector<platform::Point> hitTestPoints(const std::optional<platform::Rect>& frame) {
  if (!frame || !(frame->width > 0) || !(frame->height > 0)) return {};
  std::vector<platform::Point> points;
  points.reserve(hitTestSpots.size());
  for (double s : hitTestSpots) points.push_back({frame->midX(), frame->minY() + s * frame->height});
  return points;
}

std::optional<CloseStep> nextClose(const std::vector<CloseStep>& taken, bool stillOpen, int levels) {
  if (!stillOpen) return std::nullopt;
  if (std::find(taken.begin(), taken.end(), CloseStep::cancel) == taken.end()) return CloseStep::cancel;
  const auto escapes = std::count(taken.begin(), taken.end(), CloseStep::escape);
  const int64_t allowed = levels >= 2 ? levels : 1;
  if (escapes < allowed) return CloseStep::escape;
  return std::nullopt;
}

}  // namespace corvane::ContextMenuRule
