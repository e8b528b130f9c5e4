#pragma once
// The decisions of relaying an app's own context menu to a device: which opened element is a relayable
// menu and whose touch opened it, what happens to its on-screen windows, which elements are its items
// and how they are cleaned into the offer, how the device's pick, expansion and cancel are answered,
// and how the menu is closed on the Mac. Pure functions over plain values: the relay does the reading,
// pressing and waiting, and passes times in.
//
// Walks over accessibility elements are generic over the element type and take the element's role,
// title and children as functions, so they run alike over live elements and over test trees.
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "CorvaneCore/Access/AXMenuItemInfo.h"
#include "CorvaneCore/Access/ContextMenuRecords.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Geometry.h"

namespace corvane::ContextMenuRule {

using namespace std::chrono_literals;

// ---- Constants ------------------------------------------------------------------------------------

// Largest age of the opening touch when the menu arrives, both ends included.
inline constexpr HostClock::duration touchWindow = 2000ms;
// Levels of items offered: the top level and two submenu levels; deeper submenus are offered as lazy.
inline constexpr int maxDepth = 3;
// Items kept per level when cleaning.
inline constexpr std::size_t maxItemsPerMenu = 100;
// Pause after pressing an item that opens a submenu.
inline constexpr HostClock::duration submenuSettle = 300ms;
// Delay after a pick, a confirmed cancel or an expiry before checking that the menu closed.
inline constexpr HostClock::duration endCheck = 1000ms;
// Delay between the device's cancel and closing the menu; a pick within it still wins.
inline constexpr HostClock::duration cancelGrace = 600ms;
// How long a delivered offer waits for the device's answer.
inline constexpr HostClock::duration deliveredLifetime = 60s;
// Waits for a native menu's window to show in the window list, and their interval.
inline constexpr int windowWaits = 6;
inline constexpr HostClock::duration windowWaitStep = 50ms;
// Largest distance in points between the touch and the menu's frame.
inline constexpr double touchReach = 80;
inline constexpr std::string_view popUpRole = "AXPopUpButton";
inline constexpr std::string_view menuRole = "AXMenu";
inline constexpr std::string_view menuItemRole = "AXMenuItem";
// Written in log lines in place of a missing role.
inline constexpr std::string_view noRoleText = "sem papel";
// Levels below the start element walked for a page menu's items or for companion menus.
inline constexpr int pageItemDepth = 6;
// Levels below a page item searched for static text naming it.
inline constexpr int pageTitleDepth = 3;
inline constexpr std::string_view staticTextRole = "AXStaticText";
// Marks a separator between a page menu's items.
inline constexpr std::string_view separatorRole = "AXSplitter";
inline constexpr std::string_view windowRole = "AXWindow";
inline constexpr std::string_view standardWindowSubrole = "AXStandardWindow";
// Ancestors climbed from a menu when looking for its window.
inline constexpr int windowSearchUp = 5;
// How long an expanded submenu may take to appear with items.
inline constexpr HostClock::duration submenuWait = 1000ms;
// Elements examined by one page walk or one companion-menu walk.
inline constexpr std::size_t pageNodeBudget = 300;
// Poll interval while waiting for a menu to close.
inline constexpr HostClock::duration closePollStep = 50ms;
// Waits for the menu to close after the cancel action and after one Escape press.
inline constexpr HostClock::duration cancelWait = 200ms;
inline constexpr HostClock::duration escapeWait = 800ms;
// Delay before asking for a fresh picture after a page menu closed.
inline constexpr HostClock::duration pictureSettle = 150ms;
// Fractions of the menu frame's height at which it is hit-tested.
inline constexpr std::array<double, 3> hitTestSpots{0.25, 0.5, 0.75};
// Ancestors of a hit-tested element examined for a menu item.
inline constexpr int hitTestParents = 3;
// Wait for a parked page menu to reappear after the opening touch was replayed.
inline constexpr HostClock::duration reopenWait = 1500ms;
// Parent roles under which a menu is a submenu or a menu-bar menu, never a context menu.
inline constexpr std::array<std::string_view, 3> notTopParents{"AXMenuItem", "AXMenuBarItem", "AXMenuBar"};
// Between the titles of a path in log lines: blank, U+203A, blank.
inline constexpr std::string_view pathSeparator = " \u203A ";
// The window layer in which the Mac draws open menus.
inline constexpr int64_t popUpMenuLayer = 101;

// ---- Recognition and addressing ---------------------------------------------------------------------

enum class Kind : uint8_t {
  native,  // an "AXMenu" of the app's menu system, drawn in its own pop-up windows
  page,    // a menu drawn inside the app's window, holding "AXMenuItem" elements
};

// What to do with the on-screen windows of a relayed menu.
struct MenuWindows {
  enum class Case : uint8_t {
    hide,         // remove `ids` from the tab's video while the offer is out
    wait,         // none found yet; ask again after `windowWaitStep`
    keepInVideo,  // none found after the waits: not offered, stays in the video
    overVideo,    // a page menu: nothing to hide
  };
  Case verdict = Case::wait;
  std::vector<int64_t> ids;  // only for `hide`

  static MenuWindows hide(std::vector<int64_t> ids) { return {Case::hide, std::move(ids)}; }
  static MenuWindows of(Case c) { return {c, {}}; }
  bool operator==(const MenuWindows&) const = default;
};

// A present "AXMenu" whose parent is absent or not one of `notTopParents`.
bool isTopMenu(std::optional<std::string_view> role, std::optional<std::string_view> parentRole);
// Which relayable menu the opened element is, if any; `holdsItems`: a page walk under it finds items.
std::optional<Kind> menuKind(std::optional<std::string_view> role, std::optional<std::string_view> parentRole,
                             bool holdsItems);
// An "AXMenu" that arrives while an expansion of this app's relayed menu is awaited is its submenu.
bool takesSubmenu(std::optional<std::string_view> role, bool awaiting);

// Is the menu where the touch was: inside a pop-up button parent's frame, else within `touchReach`
// of the menu's frame.
bool placed(const ContextMenuPlacement& placement, const std::optional<platform::Point>& point);

// The touch whose viewer the menu opened in `pid` goes to, or nothing. Tested in order: the touch is
// of this process; it is between 0 and `touchWindow` old; someone drives the Mac and is a person; the
// touch's viewer is a person and takes offers; a holder of the touch's tab in this process counts the
// viewer among its people; the menu is `placed` near the touch's point.
template <class V, class IsPerson, class IsCapable>
std::optional<ContextMenuTouch<V>> recipient(int64_t pid, const std::optional<ContextMenuTouch<V>>& touch,
                                             const std::optional<V>& conductor, IsPerson&& isPerson,
                                             IsCapable&& isCapable, const std::vector<ContextMenuHolder<V>>& holders,
                                             const ContextMenuPlacement& placement, HostClock::time_point now) {
  if (!touch || touch->pid != pid) return std::nullopt;
  const HostClock::duration age = now - touch->at;
  if (age < HostClock::duration::zero() || age > touchWindow) return std::nullopt;
  if (!conductor || !isPerson(*conductor)) return std::nullopt;
  if (!isPerson(touch->viewer) || !isCapable(touch->viewer)) return std::nullopt;
  bool holds = false;
  for (const auto& h : holders) {
    if (h.pid == pid && h.tabId == touch->tabId && h.people.contains(touch->viewer)) {
      holds = true;
      break;
    }
  }
  if (!holds || !placed(placement, touch->point)) return std::nullopt;
  return touch;
}

// When the Mac's driver changes, the menus of the viewers kept survive.
template <class V>
bool survivesTakeover(const V& viewer, const std::unordered_set<V>& keeping) {
  return keeping.contains(viewer);
}

// Ids found → hide them; a page menu → over the video; a native one after attempt 5 (from 0) → keep
// in video; else wait.
MenuWindows menuWindowsVerdict(const std::vector<int64_t>& ids, int attempt, Kind kind);
// The ids of the process's windows on the pop-up-menu layer, in list order.
std::vector<int64_t> menuWindowIds(const std::vector<ContextMenuWindow>& windows, int64_t pid);
// A window on the pop-up-menu layer of an app whose relayed menu is with a device is that menu.
bool hidesPanel(int64_t layer, int64_t pid, const std::unordered_set<int64_t>& nativeMenuPids);

// Log clause for an opened element that is not a relayable menu:
// "papel R · pai P · filhos … · netos …".
std::string passedOverText(std::optional<std::string_view> role, std::optional<std::string_view> parentRole,
                           const std::vector<std::optional<std::string>>& childRoles,
                           const std::vector<std::optional<std::string>>& grandchildRoles);
// A histogram of roles in first-appearance order, missing roles as `noRoleText` last:
// "AXGroup×2, AXStaticText×1, sem papel×1". Nothing for an empty list.
std::optional<std::string> rolesText(const std::vector<std::optional<std::string>>& roles);

// ---- Reading and cleaning the items -------------------------------------------------------------------

template <class E>
struct PageWalk {
  std::vector<E> items;                          // the page menu's items in walk order
  std::vector<std::optional<std::string>> roles;  // the role of every element examined, in order
  std::set<std::size_t> separatorsBefore;        // indices into `items` before which a separator stands
};

struct SubmenuShape {
  std::optional<std::vector<ContextMenuEntry>> submenu;
  bool lazy = false;
  bool operator==(const SubmenuShape&) const = default;
};

namespace detail {

template <class E, class RoleFn, class ChildrenFn>
bool pageWalkChildren(const E& element, int depth, RoleFn& role, ChildrenFn& children, PageWalk<E>& walk) {
  if (depth > pageItemDepth - 1) return true;
  for (const auto& child : children(element)) {
    if (walk.roles.size() >= pageNodeBudget) return false;
    std::optional<std::string> r(role(child));
    walk.roles.push_back(r);
    if (r && *r == menuItemRole) {
      walk.items.push_back(child);
    } else if (r && *r == separatorRole) {
      walk.separatorsBefore.insert(walk.items.size());
    } else if (!pageWalkChildren(child, depth + 1, role, children, walk)) {
      return false;
    }
  }
  return true;
}

template <class E, class IsMain, class RoleFn, class ChildrenFn>
bool otherMenusChildren(const E& element, int depth, IsMain& isMain, RoleFn& role, ChildrenFn& children,
                        std::size_t& examined, std::vector<E>& found) {
  if (depth > pageItemDepth - 1) return true;
  for (const auto& child : children(element)) {
    if (examined >= pageNodeBudget) return false;
    ++examined;
    if (isMain(child)) continue;
    std::optional<std::string> r(role(child));
    if (r && *r == menuRole) {
      found.push_back(child);
    } else if (!otherMenusChildren(child, depth + 1, isMain, role, children, examined, found)) {
      return false;
    }
  }
  return true;
}

}  // namespace detail

// Depth-first, pre-order, from the start element's children: never more than `pageItemDepth` levels
// below the start nor more than `pageNodeBudget` elements; "AXMenuItem" elements are items and are
// not entered, "AXSplitter" elements mark a separator before the next item.
template <class E, class RoleFn, class ChildrenFn>
PageWalk<E> pageWalk(const E& under, RoleFn&& role, ChildrenFn&& children) {
  PageWalk<E> walk;
  detail::pageWalkChildren(under, 0, role, children, walk);
  return walk;
}

template <class E, class RoleFn, class ChildrenFn>
std::vector<E> pageItems(const E& under, RoleFn&& role, ChildrenFn&& children) {
  return pageWalk(under, role, children).items;
}

// Untitled grouping elements replaced by their children, one level only.
template <class E, class TitleFn, class ChildrenFn>
std::vector<E> inlined(const std::vector<E>& elements, TitleFn&& title, ChildrenFn&& children) {
  std::vector<E> out;
  for (const auto& e : elements) {
    std::optional<std::string> t(title(e));
    if (t && !jr::isBlank(*t)) {
      out.push_back(e);
      continue;
    }
    auto kids = children(e);
    if (kids.empty()) {
      out.push_back(e);
    } else {
      for (auto& k : kids) out.push_back(std::move(k));
    }
  }
  return out;
}

// The other "AXMenu" elements of the window holding the relayed menu (skipped with `isMain`), in walk
// order, under the same depth and count bounds as `pageWalk`; menus are not entered.
template <class E, class IsMain, class RoleFn, class ChildrenFn>
std::vector<E> otherMenus(const E& in, IsMain&& isMain, RoleFn&& role, ChildrenFn&& children) {
  std::vector<E> found;
  std::size_t examined = 0;
  detail::otherMenusChildren(in, 0, isMain, role, children, examined, found);
  return found;
}

// Only a window that is not an ordinary document window contributes its other menus.
bool ownsWindowMenus(std::optional<std::string_view> windowSubrole);
// An item's own "AXMenuItem" children are its sub-items unless it has an "AXMenu" child.
bool holdsItemsInline(const std::vector<std::optional<std::string>>& childRoles);
// A read, non-empty submenu is carried; otherwise the item is lazy when it opens a menu.
SubmenuShape submenuShape(const std::optional<std::vector<ContextMenuEntry>>& nested, bool opensMenu);
// The first of title, description and texts that is not blank, trimmed.
std::optional<std::string> pageItemTitle(std::optional<std::string_view> title,
                                         std::optional<std::string_view> description,
                                         const std::vector<std::optional<std::string>>& texts);
// A separator entry before every entry whose index is in `before`.
std::vector<ContextMenuEntry> withSeparators(const std::vector<ContextMenuEntry>& entries,
                                             const std::set<std::size_t>& before);
// Entries into offered items, level by level from `depth` (the relay starts at 1): titles trimmed,
// separators folded into `separatorBefore` of the next kept item, repeated titles dropped, at most
// `maxItemsPerMenu` items per level, sub-items down to `maxDepth` levels.
std::vector<AXMenuItemInfo> clean(const std::vector<ContextMenuEntry>& entries, int depth);

// ---- Answering, reopening and closing ---------------------------------------------------------------

using Path = std::vector<std::string>;

enum class PickWay : uint8_t {
  pressOpen,    // press the item in the menu open on the Mac
  reopenFirst,  // reopen the parked page menu, then press
};

enum class ClosedNotice : uint8_t {
  ends,     // the relayed menu is over
  parks,    // the page menu closed on the Mac but the device keeps its offer
  ignored,  // the relay closed it itself while parking
};

// One way of closing a menu on the Mac.
struct CloseStep {
  enum Value : uint8_t {
    cancel,  // the accessibility action "AXCancel" on the menu element
    escape,  // one press of the Escape key to the menu's app
  };
  static constexpr std::array<Value, 2> allCases{cancel, escape};

  constexpr CloseStep(Value v) : value(v) {}
  constexpr operator Value() const { return value; }

  static constexpr std::optional<CloseStep> fromRaw(std::string_view raw) {
    for (Value v : allCases) {
      if (CloseStep(v).raw() == raw) return CloseStep(v);
    }
    return std::nullopt;
  }
  // "AXCancel" or "esc"; also the word of the close log line.
  constexpr std::string_view raw() const { return value == cancel ? "AXCancel" : "esc"; }
  // How long to wait for the menu to close after this step.
  constexpr HostClock::duration wait() const { return value == cancel ? cancelWait : escapeWait; }

  Value value;
};

// The path names an enabled leaf of the offered items: each title exact, every item on the way enabled
// and opening a submenu, the last one opening none.
bool offers(const Path& path, const std::vector<AXMenuItemInfo>& items);

// The elements along the path, matching each element's title trimmed of white space and line breaks;
// nothing when a title is not found or the path is empty.
template <class E, class TitleFn, class ChildrenFn>
std::optional<std::vector<E>> route(const Path& path, const std::vector<E>& from, TitleFn&& title,
                                    ChildrenFn&& children) {
  std::vector<E> along;
  std::vector<E> level = from;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const E* match = nullptr;
    for (const auto& e : level) {
      std::optional<std::string> t(title(e));
      if (t && jr::trimmed(*t) == path[i]) {
        match = &e;
        break;
      }
    }
    if (!match) return std::nullopt;
    along.push_back(*match);
    if (i + 1 < path.size()) level = children(*match);
  }
  if (along.empty()) return std::nullopt;
  return along;
}

// The titles joined by `pathSeparator`.
std::string pathText(const Path& path);
// The items with the first item matching each title of the path given `newItems` as its sub-items.
std::vector<AXMenuItemInfo> expanding(const std::vector<AXMenuItemInfo>& items, const Path& at,
                                      const std::vector<AXMenuItemInfo>& newItems);
// The open submenu paths once `opening` opens: those on the way to it, and it.
std::set<Path> openAfter(const std::set<Path>& open, const Path& opening);
// An item on the way to a pick is pressed only when it opens a submenu.
bool pressesOnTheWay(bool opensMenu);
PickWay pickWay(bool parked);
// A parked menu is already closed on the Mac.
bool closesOnMac(bool parked);
// A page menu whose touch has a screen point is closed on the Mac once offered, and reopened to pick.
bool parksOnMac(Kind kind, bool hasPoint);
// A page menu without readable items is reported as staying in the video.
bool unreadableStaysInVideo(Kind kind);
ClosedNotice closedNotice(Kind kind, bool parked, bool canReopen, bool answered);
bool takesReopened(std::optional<Kind> kind, bool awaitingReopen);
bool pageMenuOpen(bool listedWithItems, bool itemUnderIt);
// The points at which a page menu's frame is hit-tested: its horizontal middle at each of
// `hitTestSpots` of its height; none for a missing or empty frame.
std::vector<platform::Point> hitTestPoints(const std::optional<platform::Rect>& frame);
// Cancel once, then one Escape per open level (at least one), then nothing; nothing once closed.
std::optional<CloseStep> nextClose(const std::vector<CloseStep>& taken, bool stillOpen, int levels);

}  // namespace corvane::ContextMenuRule
