// Menus: each app's menu bar with key equivalents, and context menus that
// open on a right click, a control-click or "AXShowMenu": native menus (an
// "AXMenu" under the element, drawn in a layer-101 window of the app),
// menus a page draws inside its web area, and scriptable menus that show no
// window and no readable items.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "CorvaneCore/Async.h"
#include "platform/sim/SimModel.h"

namespace platform::sim {

namespace json = boost::json;

namespace {

constexpr double kMenuWidth = 220;
constexpr double kMenuItemHeight = 22;
constexpr double kMenuSeparatorHeight = 6;

// An "AXMenu" element holding copies of `items` stacked from `at`. With
// `nested`, items with submenus get their "AXMenu" child at once, readable
// before it opens (empty for a lazy item, which the app fills on opening);
// otherwise submenus are made when they open.
SimElement makeMenu(const std::vector<SimElement>& items, Point at, bool nested, uint64_t& next) {
  SimElement m;
  m.role = AX::menuRole;
  m.id = next++;
  double y = at.y + 4;
  for (auto& it : items) {
    SimElement x = it;
    x.children.clear();
    x.id = next++;
    double h = x.role == AX::splitterRole ? kMenuSeparatorHeight : kMenuItemHeight;
    x.frame = {at.x, y, kMenuWidth, h};
    y += h;
    if (it.inlineItems) {
      for (auto sub : it.menuItems) {
        sub.children.clear();
        sub.id = next++;
        sub.frame = x.frame;
        x.children.push_back(std::move(sub));
      }
    } else if (nested && !it.menuItems.empty())
      x.children.push_back(makeMenu(it.lazyMenu ? std::vector<SimElement>{} : it.menuItems,
                                    {at.x + kMenuWidth, x.frame.y}, true, next));
    m.children.push_back(std::move(x));
  }
  m.frame = {at.x, at.y, kMenuWidth, y + 4 - at.y};
  return m;
}

// A page's own menu: a group of "AXMenuItem" elements titled by static
// texts, separators as "AXSplitter".
SimElement makePageMenu(const std::vector<SimElement>& items, Point at, uint64_t& next) {
  SimElement g;
  g.role = AX::groupRole;
  g.id = next++;
  double y = at.y + 4;
  for (auto& it : items) {
    SimElement x;
    x.id = next++;
    if (it.role == AX::splitterRole) {
      x.role = AX::splitterRole;
      x.frame = {at.x, y, kMenuWidth, kMenuSeparatorHeight};
    } else {
      x.role = AX::menuItemRole;
      x.action = it.action;
      x.enabled = it.enabled;
      x.frame = {at.x, y, kMenuWidth, kMenuItemHeight};
      for (const auto& text : it.labels.empty() ? std::vector<std::string>{it.title} : it.labels) {
        SimElement label;
        label.id = next++;
        label.role = AX::staticTextRole;
        label.text = text;
        label.frame = x.frame;
        x.children.push_back(std::move(label));
      }
    }
    y += x.frame.height;
    g.children.push_back(std::move(x));
  }
  g.frame = {at.x, at.y, kMenuWidth, y + 4 - at.y};
  return g;
}

std::string itemTitle(const SimElement& e) {
  if (!e.title.empty()) return e.title;
  for (auto& c : e.children)
    if (c.role == AX::staticTextRole) return c.text;
  return "";
}

}  // namespace

namespace {

// A menu item as the scene would give it; `mods` in the menu's own bits (1
// shift, 2 option, 4 control, 8 no Command).
SimElement standardItem(const std::string& title, const std::string& action, const std::string& key = "",
                        int64_t mods = 0) {
  SimElement e;
  e.role = AX::menuItemRole;
  e.title = title;
  e.action = action;
  e.cmdChar = key;
  e.cmdModifiers = key.empty() ? 0 : mods;
  return e;
}

SimElement standardSeparator() {
  SimElement e;
  e.role = AX::splitterRole;
  return e;
}

SimElement standardMenu(const std::string& title, std::vector<SimElement> items) {
  SimElement m;
  m.title = title;
  m.menuItems = std::move(items);
  return m;
}

constexpr const char* kWindowItemPrefix = "window:";
constexpr double kMenuBarHeight = 25;
constexpr double kMenuBarFontSize = 13;

}  // namespace

void SimMac::State::buildMenuBarLocked(SimRunning& r) {
  r.menuBar = {};
  SimApp* app = installedAt(r.installedPath);
  // Every app in the Dock has a menu bar; background apps show none.
  if (!app || (app->menus.empty() && app->installed.activationPolicy != ActivationPolicy::regular)) return;
  const std::string name = r.info.localizedName.value_or(app->installed.name);
  auto has = [&](const std::string& title) {
    return std::any_of(app->menus.begin(), app->menus.end(), [&](const SimElement& m) { return m.title == title; });
  };
  std::vector<SimElement> tops;
  // A scene that gives its own Apple menu keeps it.
  if (!has("Apple"))
    tops.push_back(standardMenu("Apple", {standardItem("About This Mac", "aboutThisMac"), standardSeparator(),
                                        standardItem("System Settings\u2026", "systemSettings"), standardSeparator(),
                                        standardItem("Force Quit\u2026", "forceQuit"), standardSeparator(),
                                        standardItem("Sleep", "sleep"), standardItem("Restart\u2026", "restart"),
                                        standardItem("Shut Down\u2026", "shutDown"), standardSeparator(),
                                        standardItem("Lock Screen", "lockScreen", "Q", 4),
                                        standardItem("Log Out", "logOut", "Q", 1)}));
  const bool ownApple = !app->menus.empty() && app->menus.front().title == "Apple";
  if (ownApple) tops.push_back(app->menus.front());
  if (!has(name))
    tops.push_back(standardMenu(name, {standardItem("About " + name, "about"), standardSeparator(),
                                       standardItem("Quit " + name, "quit", "Q")}));
  for (size_t i = ownApple ? 1 : 0; i < app->menus.size(); ++i) tops.push_back(app->menus[i]);
  if (!has("Window"))
    tops.push_back(standardMenu("Window", {standardItem("Minimize", "minimize", "M"), standardItem("Zoom", "zoomWindow"),
                                           standardSeparator(), standardItem("Bring All to Front", "bringAllToFront")}));
  if (!has("Help")) {
    SimElement search = standardItem("Search", "");
    SimElement field;
    field.role = AX::textFieldRole;
    field.subrole = "AXSearchField";
    field.description = "Search";
    search.children.push_back(field);
    tops.push_back(standardMenu("Help", {search, standardItem(name + " Help", "help")}));
  }
  r.menuBar.role = AX::menuBarRole;
  r.menuBar.id = nextElement++;
  r.menuBar.frame = {0, 0, 1512, kMenuBarHeight};
  double x = 10;
  for (auto& top : tops) {
    SimElement bar = top;
    bar.children.clear();
    bar.id = nextElement++;
    bar.role = AX::menuBarItemRole;
    // The Apple menu shows its logo; the others their titles, with room either side.
    double w = top.title == "Apple" && &top == &tops.front()
                   ? 30
                   : 20 + simLayoutText(utf16(top.title), kMenuBarFontSize, 0)->width;
    bar.frame = {x, 0, w, kMenuBarHeight};
    SimElement menu = makeMenu(top.menuItems, {x, kMenuBarHeight}, true, nextElement);
    // Items keep the children the standard menus gave them (the Help menu's search field).
    for (size_t i = 0; i < menu.children.size() && i < top.menuItems.size(); ++i)
      for (auto c : top.menuItems[i].children) {
        c.id = nextElement++;
        c.frame = menu.children[i].frame.insetBy(8, 2);
        menu.children[i].children.push_back(std::move(c));
      }
    bar.children.push_back(std::move(menu));
    x += w;
    r.menuBar.children.push_back(std::move(bar));
  }
  refreshWindowMenuLocked(r);
}

void SimMac::State::refreshWindowMenuLocked(SimRunning& r) {
  SimElement* windowMenu = nullptr;
  for (auto& top : r.menuBar.children)
    if (top.title == "Window" && !top.children.empty()) windowMenu = &top.children.front();
  if (!windowMenu) return;
  const Pid pid = r.info.processIdentifier;
  std::vector<const SimWindow*> listed;
  for (auto& w : windows)
    if (w.pid == pid && w.inAppWindows() && !w.title.empty()) listed.push_back(&w);
  std::sort(listed.begin(), listed.end(), [](auto* a, auto* b) { return a->number < b->number; });
  auto& items = windowMenu->children;
  auto isWindowItem = [](const SimElement& e) { return e.action.rfind(kWindowItemPrefix, 0) == 0; };
  // Items of windows still there stay (the same elements); the others go, new windows come last.
  std::vector<SimElement> kept;
  for (auto& e : items)
    if (isWindowItem(e)) kept.push_back(e);
  std::erase_if(items, isWindowItem);
  if (!items.empty() && items.back().role == AX::splitterRole && items.back().identifier == "windowList")
    items.pop_back();
  double y = items.empty() ? windowMenu->frame.y + 4 : items.back().frame.maxY();
  if (!listed.empty()) {
    SimElement sep = standardSeparator();
    sep.id = nextElement++;
    sep.identifier = "windowList";
    sep.frame = {windowMenu->frame.x, y, kMenuWidth, kMenuSeparatorHeight};
    y += kMenuSeparatorHeight;
    items.push_back(std::move(sep));
  }
  for (auto* w : listed) {
    const std::string action = kWindowItemPrefix + std::to_string(w->number);
    auto old = std::find_if(kept.begin(), kept.end(), [&](const SimElement& e) { return e.action == action; });
    SimElement item = old != kept.end() ? *old : standardItem(w->title, action);
    if (old == kept.end()) item.id = nextElement++;
    item.title = w->title;
    item.checked = r.keyWindow == w->number;
    item.frame = {windowMenu->frame.x, y, kMenuWidth, kMenuItemHeight};
    y += kMenuItemHeight;
    items.push_back(std::move(item));
  }
  windowMenu->frame.height = y + 4 - windowMenu->frame.y;
}

void SimMac::State::refreshWindowMenusLocked(Pid pid) {
  if (auto* r = runningApp(pid)) refreshWindowMenuLocked(*r);
}

bool SimMac::State::openMenuBarMenuLocked(Pid pid, uint64_t barItemId, std::vector<std::function<void()>>& after) {
  auto* r = runningApp(pid);
  SimElement* bar = r ? findElement(r->menuBar.children, barItemId) : nullptr;
  if (!bar || bar->role != AX::menuBarItemRole || bar->children.empty()) return false;
  const bool wasOpen = std::any_of(openMenus.begin(), openMenus.end(), [&](const SimOpenMenu& m) {
    return m.hostWindow == 0 && m.pid == pid && m.ownerId == barItemId;
  });
  closeMenuLevelsLocked(0, after);
  if (wasOpen) return true;  // a second press closes it
  refreshWindowMenuLocked(*r);
  bar = findElement(r->menuBar.children, barItemId);
  const SimElement& menu = bar->children.front();
  SimOpenMenu m;
  m.pid = pid;
  m.hostWindow = 0;  // the menu bar's elements belong to no window
  m.menuId = menu.id;
  m.ownerId = barItemId;
  m.kind = "native";
  m.keepsElement = true;
  SimWindow drawn;
  drawn.pid = pid;
  drawn.layer = WindowLayer::popUpMenu;
  drawn.titleBar = false;
  drawn.subrole = "";
  drawn.color = 0xf2f2f2;
  drawn.bounds = menu.frame;
  m.drawnIn = addWindow(std::move(drawn)).number;
  openMenus.push_back(m);
  note("menu.open", {{"pid", pid}, {"window", 0}, {"kind", "menuBar"}, {"title", bar->title}, {"element", m.menuId},
                     {"drawnIn", m.drawnIn}});
  axNoticeLocked(pid, AXElement{pid, m.menuId}, AX::menuOpenedNotification, after);
  changed();
  return true;
}

SimElement* SimMac::State::openMenuElement(const SimOpenMenu& m, Point& origin) {
  if (m.hostWindow == 0) {
    origin = {0, 0};
    auto* r = runningApp(m.pid);
    return r ? findElement(r->menuBar.children, m.menuId) : nullptr;
  }
  auto* host = window(m.hostWindow);
  if (!host) return nullptr;
  origin = host->bounds.origin();
  return element(*host, m.menuId);
}

bool SimMac::State::runAppActionLocked(SimRunning& r, const std::string& action,
                                       std::vector<std::function<void()>>& after) {
  Pid pid = r.info.processIdentifier;
  SimWindow* w = window(r.keyWindow);
  SimElement* focused = w ? element(*w, w->focused) : nullptr;
  if (appDialogActionLocked(r, action, after)) return true;
  if (action == "close") {
    if (w) closeWindowLocked(w->number, after);
  } else if (action == "quit") {
    SimApp* app = installedAt(r.installedPath);
    if (app && app->refusesQuit)
      note("quit.refused", {{"pid", pid}});
    else
      terminateLocked(pid, after);
  } else if (action == "minimize") {
    if (w) {
      w->minimized = true;
      changed();
    }
  } else if (action == "zoomIn" || action == "zoomOut" || action == "zoomReset") {
    auto step = [&](int64_t zoom) { return action == "zoomReset" ? 0 : zoom + (action == "zoomIn" ? 1 : -1); };
    if (simKeepsAppZoom(r.info.bundleIdentifier)) {
      // One level for the whole app: every window follows, and so do its next ones.
      r.appZoom = step(w ? w->zoom : r.appZoom);
      for (auto& x : windows)
        if (x.pid == pid) x.zoom = r.appZoom;
      note("zoom.app", {{"pid", pid}, {"zoom", r.appZoom}});
      changed();
    } else if (w) {
      w->zoom = step(w->zoom);
      changed();
    }
  } else if (action == "newWindow") {
    openWindowLocked(r, "Untitled", &after);
  } else if (action == "newWindowLater" || action == "replaceWindow") {
    // A command whose window comes a moment later; "replaceWindow" first closes
    // the key window, as a document that reopens itself in a new window would.
    const SimApp* app = installedAt(r.installedPath);
    const auto delay = app ? app->commandDelay : std::chrono::seconds(1);
    note("window.later", {{"pid", pid}, {"action", action}, {"seconds", std::chrono::duration<double>(delay).count()}});
    if (action == "replaceWindow" && w) closeWindowLocked(w->number, after);
    std::weak_ptr<SimMac> weak = self;
    State* s = this;
    corvane::schedule(ctx.get_executor(), delay, [weak, s, pid] {
      auto mac = weak.lock();
      if (!mac) return;
      std::vector<std::function<void()>> later;
      {
        std::lock_guard l(s->mutex);
        if (auto* running = s->runningApp(pid)) s->openWindowLocked(*running, "Untitled", &later);
      }
      postAll(s->ctx, std::move(later));
    });
  } else if (action == "about") {
    // The app's About window: closable, neither minimizable nor zoomable, fixed size.
    SimWindow about;
    about.pid = pid;
    about.title = "";
    about.bounds = {560, 240, 300, 200};
    about.resizable = false;
    about.subrole = AX::dialogSubrole;
    about.buttons = {{"close", "enabled"}, {"minimize", "disabled"}, {"zoom", "disabled"}};
    SimElement name;
    name.role = AX::staticTextRole;
    name.text = r.info.localizedName.value_or("");
    name.frame = {20, 120, 260, 22};
    about.elements.push_back(name);
    addTitleButtons(about);
    SimWindow& added = addWindow(std::move(about));
    note("window.open", {{"window", added.number}, {"pid", pid}, {"title", "about"}});
    windowNoticeLocked(added, AX::windowCreatedNotification, after);
  } else if (action == "forceQuit") {
    // Ends the app at once, whether or not it would agree to quit.
    note("app.forceQuit", {{"pid", pid}});
    terminateLocked(pid, after);
  } else if (action == "lockScreen") {
    setLockedLocked(true, after);
  } else if (action == "zoomWindow") {
    SimElement* zoom = nullptr;
    if (w)
      walkElements(w->elements, [&](SimElement& e) {
        if (e.subrole != "AXZoomButton") return false;
        zoom = &e;
        return true;
      });
    if (zoom && zoom->enabled) pressLocked(*w, *zoom, after);
    else note("app.action", {{"pid", pid}, {"action", action}, {"window", w ? w->number : 0}});
  } else if (action == "bringAllToFront") {
    std::vector<WindowNumber> mine;
    for (auto& x : windows)
      if (x.pid == pid && x.inAppWindows() && !x.minimized) mine.push_back(x.number);
    for (auto it = mine.rbegin(); it != mine.rend(); ++it) raise(*it);  // the front one stays in front
    note("window.bringAllToFront", {{"pid", pid}, {"windows", int64_t(mine.size())}});
    changed();
  } else if (action.rfind(kWindowItemPrefix, 0) == 0) {
    const auto number = WindowNumber(std::strtoul(action.c_str() + std::strlen(kWindowItemPrefix), nullptr, 10));
    auto* target = window(number);
    if (!target || target->pid != pid) return false;
    target->minimized = false;
    r.keyWindow = number;
    raise(number);
    note("window.select", {{"pid", pid}, {"window", number}});
    refreshWindowMenuLocked(r);
    changed();
  } else if (action == "selectAll") {
    if (focused && focused->isText()) focused->selection = {0, int64_t(utf16(focused->text).size())};
  } else if (action == "copy" || action == "cut") {
    if (focused && focused->isText() && !focused->isSecure()) {
      auto u = utf16(focused->text);
      auto loc = std::clamp<int64_t>(focused->selection.location, 0, int64_t(u.size()));
      auto len = std::clamp<int64_t>(focused->selection.length, 0, int64_t(u.size()) - loc);
      pasteboard = {PasteboardItem{{{kPasteboardTypeString, utf8(u.substr(size_t(loc), size_t(len)))}}}};
      pasteboardCurrentHostOnly = false;
      ++pasteboardChange;
      note("pasteboard.copy", {{"pid", pid}, {"action", action}, {"length", len}});
      if (action == "cut" && len > 0) typeLocked(*w, *focused, std::u16string(), after);
    } else if (auto image = copiedImages.find(pid); image != copiedImages.end() && action == "copy") {
      pasteboard = {image->second};
      pasteboardCurrentHostOnly = false;
      ++pasteboardChange;
      note("pasteboard.copy", {{"pid", pid}, {"action", action}, {"image", true}});
    }
  } else if (action == "paste") {
    if (focused && focused->isText() && !pasteboard.empty()) {
      auto it = pasteboard.front().data.find(kPasteboardTypeString);
      if (it != pasteboard.front().data.end()) typeLocked(*w, *focused, utf16(it->second), after);
    }
  } else if (w) {
    SimElement* target = nullptr;
    walkElements(w->elements, [&](SimElement& e) {
      if (e.action != action || e.role != AX::buttonRole) return false;
      target = &e;
      return true;
    });
    if (target) {
      pressLocked(*w, *target, after);
    } else {
      note("app.action", {{"pid", pid}, {"action", action}, {"window", w->number}});
      return false;
    }
  } else {
    note("app.action", {{"pid", pid}, {"action", action}, {"window", 0}});
    return false;
  }
  return true;
}

bool SimMac::State::keyEquivalentLocked(Pid pid, const std::string& key, uint64_t flags,
                                        std::vector<std::function<void()>>& after) {
  if (!(flags & EventFlags::command) || key.empty()) return false;
  auto* r = runningApp(pid);
  if (!r || !r->menuBar.id) return false;
  int64_t mods = ((flags & EventFlags::shift) ? 1 : 0) | ((flags & EventFlags::option) ? 2 : 0) |
                 ((flags & EventFlags::control) ? 4 : 0);
  SimElement* hit = nullptr;
  walkElements(r->menuBar.children, [&](SimElement& e) {
    if (e.role != AX::menuItemRole || e.cmdChar.empty() || (e.cmdModifiers & 8)) return false;
    std::string c = e.cmdChar;
    for (auto& ch : c) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (c != key || (e.cmdModifiers & 7) != mods) return false;
    hit = &e;
    return true;
  });
  if (!hit) return false;
  if (!hit->enabled) {
    note("menu.disabled", {{"pid", pid}, {"title", hit->title}});
    return true;
  }
  const std::string keys = std::string((mods & 4) ? "ctrl+" : "") + ((mods & 2) ? "option+" : "") +
                           ((mods & 1) ? "shift+" : "") + "cmd+" + key;
  note("menu.keyEquivalent", {{"pid", pid}, {"title", hit->title}, {"action", hit->action}, {"keys", keys}});
  return pressMenuItemLocked(pid, 0, hit->id, after);
}

SimOpenMenu* SimMac::State::menuHolding(WindowNumber n, uint64_t elementId) {
  for (auto it = openMenus.rbegin(); it != openMenus.rend(); ++it) {
    if (it->hostWindow != n) continue;
    if (it->menuId == elementId) return &*it;
    auto* w = window(n);
    auto* menu = w ? element(*w, it->menuId) : nullptr;
    if (menu && findElement(menu->children, elementId)) {
      // An item belongs to the innermost level whose own items hold it.
      bool direct = std::any_of(menu->children.begin(), menu->children.end(),
                                [&](const SimElement& c) { return c.id == elementId; });
      if (direct || it->kind == "page") return &*it;
    }
  }
  return nullptr;
}

bool SimMac::State::openContextMenuLocked(WindowNumber n, uint64_t elementId, Point at,
                                          std::vector<std::function<void()>>& after) {
  closeMenuLevelsLocked(0, after);
  auto* w = window(n);
  if (!w) return false;
  // The element under the point that carries a menu, or its nearest ancestor that does.
  SimElement* owner = element(*w, elementId);
  while (owner && owner->menuItems.empty()) owner = parentElement(w->elements, owner->id);
  if (!owner) return false;
  std::string kind = owner->menuKind.empty() ? "native" : owner->menuKind;
  SimOpenMenu m;
  m.pid = w->pid;
  m.hostWindow = n;
  m.ownerId = owner->id;
  m.kind = kind;
  std::vector<SimElement> items = owner->menuItems;
  if (kind == "page") {
    // Drawn by the page inside its web area.
    SimElement* area = owner;
    while (area && area->role != AX::webAreaRole) area = parentElement(w->elements, area->id);
    if (!area) area = owner;
    SimElement group = makePageMenu(items, at, nextElement);
    m.menuId = group.id;
    area->children.push_back(std::move(group));
  } else {
    SimElement menu = kind == "scriptable" ? makeMenu({}, at, false, nextElement) : makeMenu(items, at, true, nextElement);
    m.menuId = menu.id;
    Rect frame = menu.frame;
    owner->children.push_back(std::move(menu));
    if (kind == "native") {
      SimWindow drawn;
      drawn.pid = w->pid;
      drawn.layer = WindowLayer::popUpMenu;
      drawn.titleBar = false;
      drawn.subrole = "";
      drawn.color = 0xf2f2f2;
      drawn.bounds = frame.offsetBy(w->bounds.x, w->bounds.y);
      m.drawnIn = addWindow(std::move(drawn)).number;
    }
  }
  Pid pid = m.pid;
  uint64_t menuId = m.menuId;
  openMenus.push_back(m);
  note("menu.open", {{"pid", pid}, {"window", n}, {"kind", kind}, {"element", menuId}, {"drawnIn", openMenus.back().drawnIn}});
  axNoticeLocked(pid, AXElement{pid, (uint64_t(n) << 32) | menuId}, AX::menuOpenedNotification, after);
  changed();
  return true;
}

bool SimMac::State::openSubmenuLocked(WindowNumber n, uint64_t itemId, std::vector<std::function<void()>>& after) {
  auto* level = menuHolding(n, itemId);
  auto* w = window(n);
  auto* item = w ? element(*w, itemId) : nullptr;
  if (!level || !item || item->menuItems.empty() || level->kind != "native") return false;
  size_t index = size_t(level - openMenus.data());
  closeMenuLevelsLocked(index + 1, after);  // a sibling's submenu closes first
  w = window(n);
  item = w ? element(*w, itemId) : nullptr;
  if (!item) return false;
  SimOpenMenu m;
  m.pid = w->pid;
  m.hostWindow = n;
  m.ownerId = itemId;
  m.kind = "native";
  Rect frame;
  auto made = std::find_if(item->children.begin(), item->children.end(),
                           [](const SimElement& c) { return c.role == AX::menuRole; });
  if (made != item->children.end()) {
    // The submenu read before it opened is the one that shows; a lazy one gets its items now.
    if (made->children.empty()) {
      SimElement filled = makeMenu(item->menuItems, {item->frame.maxX(), item->frame.y}, true, nextElement);
      made->children = std::move(filled.children);
      made->frame = filled.frame;
    }
    m.menuId = made->id;
    m.keepsElement = true;
    frame = made->frame.offsetBy(w->bounds.x, w->bounds.y);
  } else {
    SimElement menu = makeMenu(item->menuItems, {item->frame.maxX(), item->frame.y}, false, nextElement);
    m.menuId = menu.id;
    frame = menu.frame.offsetBy(w->bounds.x, w->bounds.y);
    item->children.push_back(std::move(menu));
  }
  SimWindow drawn;
  drawn.pid = w->pid;
  drawn.layer = WindowLayer::popUpMenu;
  drawn.titleBar = false;
  drawn.subrole = "";
  drawn.color = 0xf2f2f2;
  drawn.bounds = frame;
  m.drawnIn = addWindow(std::move(drawn)).number;
  openMenus.push_back(m);
  note("menu.open", {{"pid", m.pid}, {"window", n}, {"kind", "native"}, {"element", m.menuId}, {"drawnIn", m.drawnIn}});
  SimApp* app = runningApp(m.pid) ? installedAt(runningApp(m.pid)->installedPath) : nullptr;
  if (!app || !app->quietSubmenus)
    axNoticeLocked(m.pid, AXElement{m.pid, (uint64_t(n) << 32) | m.menuId}, AX::menuOpenedNotification, after);
  changed();
  return true;
}

void SimMac::State::closeMenuLevelsLocked(size_t keep, std::vector<std::function<void()>>& after) {
  while (openMenus.size() > keep) {
    SimOpenMenu m = openMenus.back();
    openMenus.pop_back();
    if (auto* w = window(m.hostWindow); w && !m.keepsElement) {
      if (auto* parent = parentElement(w->elements, m.menuId))
        std::erase_if(parent->children, [&](const SimElement& c) { return c.id == m.menuId; });
    }
    if (m.drawnIn)
      std::erase_if(windows, [&](const SimWindow& x) { return x.number == m.drawnIn; });
    note("menu.close", {{"pid", m.pid}, {"window", m.hostWindow}, {"element", m.menuId}});
    axNoticeLocked(m.pid, AXElement{m.pid, (uint64_t(m.hostWindow) << 32) | m.menuId}, AX::menuClosedNotification,
                   after);
    changed();
  }
}

bool SimMac::State::pressMenuItemLocked(Pid pid, WindowNumber n, uint64_t itemId,
                                        std::vector<std::function<void()>>& after) {
  auto* r = runningApp(pid);
  if (!r) return false;
  SimElement* item = nullptr;
  if (n == 0) {
    item = findElement(r->menuBar.children, itemId);
  } else if (auto* w = window(n)) {
    if (!menuHolding(n, itemId)) return false;  // an item of a menu that is not open
    item = element(*w, itemId);
  }
  if (!item || item->role != AX::menuItemRole || !item->enabled) return false;
  if (n == 0 && std::any_of(item->children.begin(), item->children.end(),
                            [](const SimElement& c) { return c.role == AX::menuRole; })) {
    note("menu.press", {{"pid", pid}, {"title", item->title}, {"submenu", true}});
    return true;
  }
  if (n != 0 && !item->menuItems.empty()) return openSubmenuLocked(n, itemId, after);
  const std::string title = itemTitle(*item);
  const std::string action = item->action;
  note("menu.press", {{"pid", pid}, {"window", n}, {"title", title}, {"action", action}});
  closeMenuLevelsLocked(0, after);  // a press closes every level
  if (!action.empty()) runAppActionLocked(*r, action, after);
  changed();
  return true;
}

}  // namespace platform::sim
