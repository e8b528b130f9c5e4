// Input: event creation, posting at the HID tap or to one process, routing
// to windows and elements, typing into the focused element, app shortcuts,
// and the journal of every posted event.
#include <algorithm>

#include "platform/sim/SimControlCenter.h"
#include "platform/sim/SimModel.h"

namespace platform::sim {

namespace json = boost::json;

static bool clickableLayer(int64_t layer) { return layer == 0 || layer == 3 || layer == 8 || layer == 101; }

static const char* typeName(EventType t) {
  switch (t) {
    case EventType::leftMouseDown: return "leftMouseDown";
    case EventType::leftMouseUp: return "leftMouseUp";
    case EventType::rightMouseDown: return "rightMouseDown";
    case EventType::rightMouseUp: return "rightMouseUp";
    case EventType::mouseMoved: return "mouseMoved";
    case EventType::leftMouseDragged: return "leftMouseDragged";
    case EventType::rightMouseDragged: return "rightMouseDragged";
    case EventType::keyDown: return "keyDown";
    case EventType::keyUp: return "keyUp";
    case EventType::flagsChanged: return "flagsChanged";
    case EventType::scrollWheel: return "scrollWheel";
    case EventType::otherMouseDown: return "otherMouseDown";
    case EventType::otherMouseUp: return "otherMouseUp";
    case EventType::otherMouseDragged: return "otherMouseDragged";
    case EventType::gesture: return "gesture";
    case EventType::systemDefined: return "systemDefined";
    default: return "null";
  }
}

// The character a key code types on a US layout, for shortcuts posted without text.
static std::string keyChar(int64_t code) {
  static const std::pair<int, const char*> table[] = {
      {0, "a"}, {1, "s"}, {2, "d"}, {3, "f"}, {4, "h"}, {5, "g"}, {6, "z"}, {7, "x"}, {8, "c"}, {9, "v"},
      {11, "b"}, {12, "q"}, {13, "w"}, {14, "e"}, {15, "r"}, {16, "y"}, {17, "t"}, {31, "o"}, {32, "u"},
      {34, "i"}, {35, "p"}, {37, "l"}, {38, "j"}, {40, "k"}, {45, "n"}, {46, "m"}, {18, "1"}, {19, "2"},
      {20, "3"}, {21, "4"}, {22, "6"}, {23, "5"}, {25, "9"}, {26, "7"}, {28, "8"}, {29, "0"}, {24, "="},
      {27, "-"}, {30, "]"}, {33, "["}, {39, "'"}, {41, ";"}, {42, "\\"}, {43, ","}, {44, "/"}, {47, "."},
      {50, "`"}};
  for (auto& [c, s] : table)
    if (c == code) return s;
  return "";
}

// What a key code types on a US layout when the event carries no text of its
// own, as the Mac's keyboard layout makes a key's characters: shift gives the
// capital or the key's upper symbol. Keys that
// type nothing (return, arrows, function keys) and keys held with Option,
// whose characters depend on the layout, give nothing.
static std::u16string layoutChars(int64_t code, uint64_t flags) {
  if (flags & (EventFlags::command | EventFlags::control | EventFlags::option)) return {};
  if (code == 49) return u" ";
  static const std::pair<int, char16_t> keypad[] = {{82, u'0'}, {83, u'1'}, {84, u'2'}, {85, u'3'}, {86, u'4'},
                                                   {87, u'5'}, {88, u'6'}, {89, u'7'}, {91, u'8'}, {92, u'9'},
                                                   {65, u'.'}, {67, u'*'}, {69, u'+'}, {75, u'/'}, {78, u'-'},
                                                   {81, u'='}};
  for (auto [at, c] : keypad)
    if (at == code) return std::u16string(1, c);
  const std::string plain = keyChar(code);
  if (plain.empty()) return {};
  const char c = plain[0];
  if (c >= 'a' && c <= 'z')
    return std::u16string(1, char16_t((flags & EventFlags::shift) ? c - 'a' + 'A' : c));
  if (!(flags & EventFlags::shift)) return std::u16string(1, char16_t(c));
  static const std::string lower = "1234567890-=[]\\;',./`", upper = "!@#$%^&*()_+{}|:\"<>?~";
  const auto at = lower.find(c);
  return at == std::string::npos ? std::u16string() : std::u16string(1, char16_t(upper[at]));
}

static std::optional<Event> newEvent(SimMac::State& s, const char* kind, EventType type) {
  std::lock_guard l(s.mutex);
  if (s.fault(std::string("events.create.") + kind)) return std::nullopt;
  Event e;
  e.type = type;
  e.location = s.cursor;
  return e;
}

std::optional<Event> SimMac::createMouseEvent(EventType type, Point location, MouseButton button) {
  auto e = newEvent(*s_, "mouse", type);
  if (!e) return e;
  e->location = location;
  e->setIntegerField(EventField::mouseEventButtonNumber, int64_t(button));
  if (type != EventType::mouseMoved) e->setIntegerField(EventField::mouseEventClickState, 1);
  return e;
}

std::optional<Event> SimMac::createKeyboardEvent(uint16_t key, bool down) {
  auto e = newEvent(*s_, "keyboard", down ? EventType::keyDown : EventType::keyUp);
  if (e) e->setIntegerField(EventField::keyboardEventKeycode, key);
  return e;
}

std::optional<Event> SimMac::createScrollWheelEvent(ScrollUnit unit, uint32_t count, int32_t w1, int32_t w2,
                                                    int32_t w3) {
  auto e = newEvent(*s_, "scroll", EventType::scrollWheel);
  if (!e) return e;
  e->setIntegerField(EventField::scrollWheelEventDeltaAxis1, w1);
  if (count >= 2) e->setIntegerField(EventField::scrollWheelEventDeltaAxis2, w2);
  if (count >= 3) e->setIntegerField(EventField::scrollWheelEventDeltaAxis3, w3);
  if (unit == ScrollUnit::pixel) {
    e->setIntegerField(EventField::scrollWheelEventPointDeltaAxis1, w1);
    if (count >= 2) e->setIntegerField(EventField::scrollWheelEventPointDeltaAxis2, w2);
  }
  e->setIntegerField(1000, int64_t(unit));  // the unit the event was made with
  return e;
}

std::optional<Event> SimMac::createEvent() { return newEvent(*s_, "blank", EventType::null); }

bool SimMac::hasWindowLocationSetter() {
  std::lock_guard l(s_->mutex);
  return !s_->fault("events.windowLocationSetter");
}

bool SimMac::warpMouseCursorPosition(Point p) {
  std::vector<std::function<void()>> after;
  {
    std::lock_guard l(s_->mutex);
    if (s_->fault("events.warp")) return false;
    s_->cursor = p;
    s_->note("warp", {{"x", p.x}, {"y", p.y}});
    s_->kickStreamsLocked(after);
  }
  postAll(s_->ctx, std::move(after));
  return true;
}

Point SimMac::mouseLocation() {
  std::lock_guard l(s_->mutex);
  return s_->cursor;
}

Pid SimMac::hostPid() {
  std::lock_guard l(s_->mutex);
  return s_->ownPid;
}

void SimMac::observeEvents(std::function<void(const Event&)> fn) {
  std::lock_guard l(s_->mutex);
  s_->eventObservers.push_back(std::move(fn));
}

static json::object describe(const Event& e, bool secure) {
  json::object o{{"type", typeName(e.type)}, {"x", e.location.x}, {"y", e.location.y}, {"flags", e.flags}};
  json::object fields;
  for (auto& [k, v] : e.integerFields)
    if (k != 1000) fields[std::to_string(k)] = v;
  o["fields"] = std::move(fields);
  json::object reals;
  for (auto& [k, v] : e.realFields) reals[std::to_string(k)] = v;
  o["reals"] = std::move(reals);
  // What is typed into a password field never reaches the journal.
  if (!e.unicode.empty()) o["unicode"] = secure ? std::string("<secure>") : utf8(e.unicode);
  if (e.windowLocation) o["windowLocation"] = json::array{e.windowLocation->x, e.windowLocation->y};
  if (e.type == EventType::systemDefined) {
    o["subtype"] = e.subtype;
    o["data1"] = e.data1;
    o["data2"] = e.data2;
  }
  return o;
}

static void deliver(SimMac& mac, SimMac::State& s, const Event& in, std::optional<Pid> toPid, const char* tap) {
  std::vector<std::function<void()>> after;
  Event e = in;
  {
    std::lock_guard l(s.mutex);
    e.setIntegerField(EventField::eventSourceUnixProcessID, s.ownPid);
    bool secure = false;
    size_t at = s.journal.size();
    if (e.type == EventType::systemDefined) {
      // The special keys reach no window: the media keys drive the players.
      if (e.subtype == 8 && (e.data1 & 0xFF00) == 0xA00)
        if (auto cc = mac.controlCenter()) after.push_back([cc, code = (e.data1 >> 16) & 0xFFFF] { cc->mediaKey(int(code)); });
    } else {
      s.routeLocked(e, toPid, after, secure);
    }
    if (e.type == EventType::keyDown) s.lastKeyDownSecure = secure;
    if (e.type == EventType::keyUp) secure = secure || s.lastKeyDownSecure;
    auto detail = describe(e, secure);
    detail["tap"] = tap;
    if (toPid) detail["pid"] = *toPid;
    s.posted.push_back(PostedEvent{HostClock::now(), tap, toPid, e});
    // Like the journal, the record keeps no text typed into a password field.
    if (secure) s.posted.back().event.unicode = u"<secure>";
    s.trimPosted();
    at = std::min(at, s.journal.size());  // routing may have trimmed the journal
    s.journal.insert(s.journal.begin() + long(at), JournalEntry{HostClock::now(), "event", std::move(detail)});
    s.trimJournal();
    for (auto& fn : s.eventObservers) after.push_back([fn, e] { fn(e); });
    s.kickStreamsLocked(after);
  }
  (void)mac;
  postAll(s.ctx, std::move(after));
}

std::vector<PostedEvent> SimMac::postedEvents() const {
  std::lock_guard l(s_->mutex);
  return s_->posted;
}

void SimMac::clearPostedEvents() {
  std::lock_guard l(s_->mutex);
  s_->posted.clear();
}

void SimMac::post(TapLocation tap, const Event& event) {
  deliver(*this, *s_, event, std::nullopt, tap == TapLocation::hid ? "hid" : "session");
}

void SimMac::postToPid(Pid pid, const Event& event) { deliver(*this, *s_, event, pid, "pid"); }

void SimMac::ownerEvent(const Event& event) {
  std::vector<std::function<void()>> after;
  {
    std::lock_guard l(s_->mutex);
    bool secure = false;
    size_t at = s_->journal.size();
    s_->routeLocked(event, std::nullopt, after, secure);
    auto detail = describe(event, secure);
    detail["tap"] = "owner";
    at = std::min(at, s_->journal.size());
    s_->journal.insert(s_->journal.begin() + long(at), JournalEntry{HostClock::now(), "event", std::move(detail)});
    s_->trimJournal();
    for (auto& fn : s_->eventObservers) after.push_back([fn, event] { fn(event); });
    s_->kickStreamsLocked(after);
  }
  postAll(s_->ctx, std::move(after));
}

// ---------------------------------------------------------------- routing

void SimMac::State::closeWindowLocked(WindowNumber n, std::vector<std::function<void()>>& after, bool silently) {
  auto* w = window(n);
  if (!w) return;
  Pid pid = w->pid;
  note("window.close", {{"window", n}, {"pid", pid}, {"title", w->title}});
  // Menus open in it close first; its sheets and then the window are destroyed.
  for (size_t i = 0; i < openMenus.size(); ++i)
    if (openMenus[i].hostWindow == n) {
      closeMenuLevelsLocked(i, after);
      break;
    }
  std::vector<WindowNumber> gone;
  for (auto& x : windows)
    if (x.sheetOf && *x.sheetOf == n) gone.push_back(x.number);
  gone.push_back(n);
  for (auto g : gone)
    if (auto* x = window(g); x && !silently) windowNoticeLocked(*x, AX::elementDestroyedNotification, after);
  std::erase_if(panels, [&](const SimPanel& p) {
    return std::find(gone.begin(), gone.end(), p.window) != gone.end();
  });
  for (auto& p : panels) {
    if (p.goTo == n) p.goTo = 0;
    if (p.replaceSheet == n) p.replaceSheet = 0;
  }
  windows.erase(std::remove_if(windows.begin(), windows.end(),
                               [&](auto& x) { return std::find(gone.begin(), gone.end(), x.number) != gone.end(); }),
                windows.end());
  if (auto* r = runningApp(pid); r && r->keyWindow == n) {
    r->keyWindow = 0;
    for (auto& x : windows)
      if (x.pid == pid && x.layer == 0 && !x.minimized) {
        r->keyWindow = x.number;
        break;
      }
  }
  refreshWindowMenusLocked(pid);
  changed();
}

void SimMac::State::pressLocked(SimWindow& w, SimElement& e, std::vector<std::function<void()>>& after) {
  note("press", {{"window", w.number}, {"element", e.id}, {"title", e.title}, {"action", e.action}});
  WindowNumber n = w.number;
  if (w.onPress && (e.subrole == "AXCloseButton" || !e.identifier.empty()) &&
      e.subrole != "AXMinimizeButton" && e.subrole != "AXZoomButton") {
    // The process draws and decides; the stand-in only passes the press on.
    std::string id = e.subrole == "AXCloseButton" ? std::string() : e.identifier;
    after.push_back([fn = w.onPress, id] { fn(id); });
    return;
  }
  if (panelPressLocked(w, e, after)) return;
  if (auto sc = w.scripts.find(e.id); sc != w.scripts.end()) {
    // A prompt's button that, as scripted, leaves it open or changes its message.
    if (sc->second.reaction == "stay") {
      note("prompt.stay", {{"window", n}, {"title", e.title}});
      changed();
      return;
    }
    if (sc->second.reaction == "message") {
      std::string message = sc->second.message;
      walkElements(w.elements, [&](SimElement& x) {
        if (x.role != AX::staticTextRole || x.identifier != "message") return false;
        x.text = message;
        return true;
      });
      note("prompt.message", {{"window", n}, {"message", message}});
      changed();
      return;
    }
    note("prompt.close", {{"window", n}, {"title", e.title}});
    closeWindowLocked(n, after);
    return;
  }
  const std::string action = e.action;
  if (action == "close" && w.confirmsClose) {
    // The app asks first: the window stays, under its save-changes sheet (one at a time).
    const bool asking = std::any_of(windows.begin(), windows.end(),
                                    [&](const SimWindow& x) { return x.sheetOf && *x.sheetOf == n; });
    note("window.confirmClose", {{"window", n}});
    if (!asking) saveChangesLocked(w, w.title, after);
    changed();
  } else if (action == "close" || action == "dismiss") {
    closeWindowLocked(n, after);  // `w` and `e` are gone after this
  } else if (action == "minimize") {
    w.minimized = true;
    note("window.minimize", {{"window", n}});
    changed();
  } else if (action == "zoom") {
    if (auto* d = display(mainDisplay)) {
      Rect b = displayBounds(*d);
      Rect old = w.bounds;
      w.bounds = Rect{b.x, b.y + 25, b.width, b.height - 25};
      followWindowSize(w);
      if (old.origin() != w.bounds.origin()) windowNoticeLocked(w, AX::windowMovedNotification, after);
      if (old.size() != w.bounds.size()) windowNoticeLocked(w, AX::windowResizedNotification, after);
      changed();
    }
  } else if (action == "bump") {
    for (auto& x : w.elements)
      if (x.ticker) ++x.tick;
    changed();
  } else if (action == "quit") {
    terminateLocked(w.pid, after);
  } else if (action == "newWindow") {
    if (auto* r = runningApp(w.pid)) openWindowLocked(*r, "Untitled", &after);
  } else if (action == "newWindowLater" || action == "replaceWindow") {
    // The button's window is the one a replacing command closes.
    if (auto* r = runningApp(w.pid)) {
      r->keyWindow = n;
      runAppActionLocked(*r, action, after);
    }
  } else if (action == "unlock") {
    unlockAttemptLocked(after);
  } else {
    ++e.tick;
    changed();
  }
}

void SimMac::State::typeLocked(SimWindow& w, SimElement& e, const std::u16string& text,
                               std::vector<std::function<void()>>&) {
  auto u = utf16(e.text);
  int64_t loc = std::clamp<int64_t>(e.selection.location, 0, int64_t(u.size()));
  int64_t len = std::clamp<int64_t>(e.selection.length, 0, int64_t(u.size()) - loc);
  // A field holds at most kTextLimit units: what would pass it is not typed,
  // so a flood of keys costs neither memory nor ever longer keystrokes.
  const size_t kept = u.size() - size_t(len);
  const size_t room = kept >= kTextLimit ? 0 : kTextLimit - kept;
  std::u16string fits = text.substr(0, room);
  if (!fits.empty() && fits.size() < text.size() && fits.back() >= 0xD800 && fits.back() < 0xDC00) fits.pop_back();
  if (fits.empty() && !text.empty()) return;
  u.replace(size_t(loc), size_t(len), fits);
  e.text = utf8(u);
  e.selection = {loc + int64_t(fits.size()), 0};
  if (!e.isSecure()) note("type", {{"window", w.number}, {"element", e.id}, {"text", utf8(fits)}});
  if (auto* p = panelOf(w.number)) syncPanelLocked(*p);
  countLinesLocked(w);
  changed();
}

void SimMac::State::countLinesLocked(SimWindow& w) {
  auto area = std::find_if(w.elements.begin(), w.elements.end(), [](const SimElement& x) { return x.role == "AXTextArea"; });
  if (area == w.elements.end()) return;
  const auto lines = area->text.empty() ? 0 : 1 + std::count(area->text.begin(), area->text.end(), '\n');
  const std::string shown = std::to_string(lines) + (lines == 1 ? " line" : " lines");
  for (auto& x : w.elements)
    if (x.lineCount) x.text = shown;
}

bool SimMac::State::shortcutLocked(Pid pid, const std::string& key, uint64_t flags,
                                   std::vector<std::function<void()>>& after) {
  if (!(flags & EventFlags::command) || key.empty()) return false;
  auto* r = runningApp(pid);
  if (!r) return false;
  // The menu bar's key equivalents come first, as on the Mac.
  if (keyEquivalentLocked(pid, key, flags, after)) return true;
  std::string name = "cmd+" + key;
  std::string action;
  if (auto* app = installedAt(r->installedPath)) {
    auto it = app->shortcuts.find(name);
    if (it != app->shortcuts.end()) action = it->second;
  }
  if (action.empty()) {
    static const std::map<std::string, std::string> standard = {
        {"cmd+w", "close"}, {"cmd+q", "quit"}, {"cmd+m", "minimize"}, {"cmd+=", "zoomIn"},
        {"cmd+-", "zoomOut"}, {"cmd+0", "zoomReset"}, {"cmd+n", "newWindow"}, {"cmd+a", "selectAll"},
        {"cmd+c", "copy"}, {"cmd+x", "cut"}, {"cmd+v", "paste"}};
    auto it = standard.find(name);
    if (it == standard.end()) return false;
    action = it->second;
  }
  SimWindow* w = window(r->keyWindow);
  note("shortcut", {{"pid", pid}, {"keys", name}, {"action", action}, {"window", w ? w->number : 0}});
  runAppActionLocked(*r, action, after);
  return true;
}

void SimMac::State::routeLocked(const Event& e, std::optional<Pid> toPid, std::vector<std::function<void()>>& after,
                                bool& secure) {
  settle();
  // The target window: the stamped one for process-directed events, else the
  // topmost clickable window under the point (only the lock screen while locked).
  auto windowAt = [&](Point p) -> SimWindow* {
    if (toPid) {
      auto stamped = WindowNumber(e.integerField(EventField::windowNumber));
      if (auto* w = window(stamped); w && w->pid == *toPid) return w;
      for (auto* w : ordered())
        if (w->pid == *toPid && onScreen(*w) && w->bounds.contains(p)) return window(w->number);
      return nullptr;
    }
    if (locked) return window(lockWindow);
    // The menu bar takes clicks on the front app's menu titles only; elsewhere they pass through it.
    auto onMenuTitle = [&](const SimWindow& w) {
      auto* front = runningApp(frontmost);
      if (w.layer != 24 || w.title != "Menubar" || !front) return false;
      return std::any_of(front->menuBar.children.begin(), front->menuBar.children.end(), [&](const SimElement& bar) {
        return bar.frame.offsetBy(w.bounds.x, w.bounds.y).contains(p);
      });
    };
    for (auto* w : ordered())
      if (onScreen(*w) && !w->ignoresMouse && (clickableLayer(w->layer) || w->hostPanel || onMenuTitle(*w)) &&
          w->alpha > 0 && w->bounds.contains(p))
        return window(w->number);
    return nullptr;
  };
  // A scrolled page is drawn moved up by its scroll, its title buttons are
  // not: a press lands on what is drawn under it.
  auto elementAt = [](SimWindow& w, Point p) -> SimElement* {
    const Point local{p.x - w.bounds.x, p.y - w.bounds.y};
    if (w.scrollY > 0) {
      SimElement* hit = deepestAt(w.elements, local);
      const bool titleButton = hit && (hit->subrole == "AXCloseButton" || hit->subrole == "AXMinimizeButton" ||
                                       hit->subrole == "AXZoomButton");
      if (titleButton || (w.titleBar && local.y < 28)) return titleButton ? hit : nullptr;
    }
    return deepestAt(w.elements, Point{local.x, local.y + w.scrollY});
  };
  // A context menu opens under the element at the point (or its nearest ancestor with one).
  auto contextMenuAt = [&](SimWindow& w, Point p) {
    SimElement* el = elementAt(w, p);
    Point local{p.x - w.bounds.x, p.y - w.bounds.y};
    // Opening the menu adds its window, which may move every window (and element) in memory.
    const auto number = w.number;
    const auto element = el ? el->id : 0;
    bool opened = el && openContextMenuLocked(number, element, local, after);
    note("rightClick", {{"window", number}, {"element", element}, {"menu", opened}});
  };

  if (e.isPointer() && !toPid) cursor = e.location;

  switch (e.type) {
    case EventType::leftMouseDown: {
      SimWindow* w = windowAt(e.location);
      pressedWindow = 0;
      pressedElement.reset();
      if (w && !locked && !openMenus.empty()) {
        // A click on an open menu presses its item; anywhere else it closes every level.
        for (auto& m : openMenus)
          if (m.drawnIn == w->number || (m.kind == "page" && m.hostWindow == w->number)) {
            Point origin;
            auto* menu = openMenuElement(m, origin);
            SimElement* hit = menu ? deepestAt(menu->children, {e.location.x - origin.x, e.location.y - origin.y})
                                   : nullptr;
            while (hit && hit->role != AX::menuItemRole) hit = parentElement(menu->children, hit->id);
            if (hit) {
              note("click", {{"window", w->number}, {"pid", w->pid}, {"element", hit->id}, {"role", hit->role}});
              pressMenuItemLocked(m.pid, m.hostWindow, hit->id, after);
              return;
            }
          }
        closeMenuLevelsLocked(0, after);
        w = windowAt(e.location);
      }
      if (w && !locked && w->layer == 24 && w->title == "Menubar") {
        // The menu bar: a click on a title of the front app's menus opens that menu.
        if (auto* front = runningApp(frontmost))
          for (auto& bar : front->menuBar.children)
            if (bar.frame.offsetBy(w->bounds.x, w->bounds.y).contains(e.location)) {
              note("click", {{"window", w->number}, {"pid", frontmost}, {"element", bar.id}, {"role", bar.role}});
              openMenuBarMenuLocked(frontmost, bar.id, after);
              return;
            }
        note("click", {{"window", w->number}, {"x", e.location.x}, {"y", e.location.y}});
        break;
      }
      if (w && !locked && (e.flags & EventFlags::control)) {
        contextMenuAt(*w, e.location);
        break;
      }
      if (!w) {
        note("click", {{"window", 0}, {"x", e.location.x}, {"y", e.location.y}});
        break;
      }
      WindowNumber n = w->number;
      if (!locked && !toPid) {
        // Activation and raising reorder the windows: keep only the number across them.
        Pid pid = w->pid;
        bool keyable = w->layer == 0;
        WindowNumber key = w->sheetOf ? *w->sheetOf : n;
        activateLocked(pid, after);
        if (auto* r = runningApp(pid); r && keyable) r->keyWindow = key;
        raise(n);
        w = window(n);
        if (!w) break;
      }
      SimElement* el = elementAt(*w, e.location);
      note("click", {{"window", n}, {"pid", w->pid}, {"element", el ? el->id : 0},
                     {"role", el ? el->role : ""}, {"clicks", e.integerField(EventField::mouseEventClickState)}});
      if (el && el->isText()) {
        w->focused = el->id;
        el->selection = {int64_t(utf16(el->text).size()), 0};
        changed();
      } else if (el && el->role == "AXButton" && el->enabled) {
        pressedWindow = n;
        pressedElement = el->id;
      }
      break;
    }
    case EventType::leftMouseUp: {
      if (!pressedElement) break;
      SimWindow* w = window(pressedWindow);
      auto id = *pressedElement;
      pressedElement.reset();
      if (!w) break;
      SimElement* el = elementAt(*w, e.location);
      if (el && el->id == id) pressLocked(*w, *el, after);
      break;
    }
    case EventType::rightMouseDown: {
      SimWindow* w = windowAt(e.location);
      if (!w || locked) {
        note("rightClick", {{"window", w ? w->number : 0}, {"element", 0}, {"menu", false}});
        break;
      }
      contextMenuAt(*w, e.location);
      break;
    }
    case EventType::scrollWheel: {
      SimWindow* w = windowAt(e.location);
      if (!w) break;
      double dy = double(e.integerField(EventField::scrollWheelEventDeltaAxis1));
      if (e.integerField(1000) == int64_t(ScrollUnit::line)) dy *= 10;
      if (e.flags & EventFlags::command) {
        w->zoom += dy > 0 ? 1 : (dy < 0 ? -1 : 0);
      } else {
        w->scrollY = std::max(0.0, w->scrollY - dy);
      }
      note("scroll", {{"window", w->number}, {"dy", dy}, {"scrollY", w->scrollY}, {"zoom", w->zoom}});
      changed();
      break;
    }
    case EventType::gesture: {
      SimWindow* w = windowAt(e.location);
      if (!w) break;
      double m = e.realField(EventField::gestureMagnification);
      note("magnify", {{"window", w->number}, {"delta", m}});
      if (m != 0) {
        w->zoom += m > 0 ? 1 : -1;
        changed();
      }
      break;
    }
    case EventType::keyDown: {
      // Keys go to the focused element of the key window of the frontmost app
      // (or of the process they were posted to).
      Pid pid = locked ? loginPid : (toPid ? *toPid : frontmost);
      SimRunning* r = runningApp(pid);
      SimWindow* w = locked ? window(lockWindow) : (r ? window(r->keyWindow) : nullptr);
      if (w && r && !locked) {
        // A sheet of the key window takes the keys.
        for (auto& s : windows)
          if (s.sheetOf && *s.sheetOf == w->number) {
            w = &s;
            break;
          }
      }
      SimElement* el = w ? element(*w, w->focused) : nullptr;
      secure = el && el->isSecure();
      int64_t code = e.integerField(EventField::keyboardEventKeycode);
      std::string key = e.unicode.size() == 1 && e.unicode[0] < 0x80 ? std::string(1, char(std::tolower(e.unicode[0])))
                                                                     : keyChar(code);
      if (!locked && code == 53 && !openMenus.empty()) {  // escape closes one menu level
        closeMenuLevelsLocked(openMenus.size() - 1, after);
        break;
      }
      if (!locked && w && panelKeyLocked(*w, code, e.flags, key, after)) break;
      if (!locked && shortcutLocked(pid, key, e.flags, after)) break;
      if (!w) {
        note("key", {{"pid", pid}, {"code", code}, {"handled", false}});
        break;
      }
      if (code == 36 || code == 76) {  // return
        if (el && el->role == "AXTextArea") {
          typeLocked(*w, *el, u"\n", after);
        } else {
          SimElement* def = nullptr;
          for (auto& x : w->elements)
            if (x.role == "AXButton" && (x.action == "ok" || x.title == "OK")) def = &x;
          if (el && el->action == "unlock") {
            unlockAttemptLocked(after);
          } else if (def) {
            pressLocked(*w, *def, after);
          } else {
            note("key", {{"pid", pid}, {"code", code}, {"window", w->number}});
          }
        }
        break;
      }
      if (code == 53) {  // escape
        for (auto& x : w->elements)
          if (x.role == "AXButton" && (x.action == "dismiss" || x.title == "Cancel")) {
            pressLocked(*w, x, after);
            return;
          }
        note("key", {{"pid", pid}, {"code", code}, {"window", w->number}});
        break;
      }
      if (code == 48) {  // tab: next text element
        std::vector<SimElement*> texts;
        for (auto& x : w->elements)
          if (x.isText()) texts.push_back(&x);
        if (!texts.empty()) {
          auto it = std::find_if(texts.begin(), texts.end(), [&](auto* x) { return x->id == w->focused; });
          w->focused = (it == texts.end() || it + 1 == texts.end()) ? texts.front()->id : (*(it + 1))->id;
          changed();
        }
        break;
      }
      if (el && el->isText()) {
        auto u = utf16(el->text);
        int64_t size = int64_t(u.size());
        if (code == 51 && e.unicode.empty()) {  // delete backward
          if (el->selection.length > 0) {
            typeLocked(*w, *el, u"", after);
          } else if (el->selection.location > 0) {
            el->selection = {std::min(el->selection.location, size) - 1, 1};
            typeLocked(*w, *el, u"", after);
          }
          break;
        }
        if (code == 123 || code == 124) {
          el->selection = {std::clamp<int64_t>(el->selection.location + (code == 123 ? -1 : 1), 0, size), 0};
          changed();
          break;
        }
        if (!e.unicode.empty() && !(e.flags & (EventFlags::command | EventFlags::control))) {
          typeLocked(*w, *el, e.unicode, after);
          break;
        }
        // A key posted by its code alone types what the layout gives it.
        if (const auto typed = e.unicode.empty() ? layoutChars(code, e.flags) : std::u16string(); !typed.empty()) {
          typeLocked(*w, *el, typed, after);
          break;
        }
      }
      note("key", {{"pid", pid}, {"code", code}, {"window", w->number}});
      break;
    }
    default:
      break;
  }
}

}  // namespace platform::sim
