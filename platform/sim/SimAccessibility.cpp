// Accessibility: application, window, nested and menu-bar elements with typed
// attributes, settable flags, parameterized attributes (ranges and text
// markers), actions, hit-testing, messaging time-outs and the error codes.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/sim/SimModel.h"

namespace platform::sim {

namespace {

constexpr uint64_t kWindowShift = 32;
constexpr double kDefaultMessagingTimeout = 6.0;

WindowNumber axWindowOf(const AXElement& e) { return WindowNumber(e.id >> kWindowShift); }
uint64_t axChildOf(const AXElement& e) { return e.id & 0xFFFFFFFFull; }
AXElement axWindowElement(const SimWindow& w) { return {w.pid, uint64_t(w.number) << kWindowShift}; }
AXElement axChildElement(Pid pid, WindowNumber n, const SimElement& c) {
  return {pid, (uint64_t(n) << kWindowShift) | (c.id & 0xFFFFFFFFull)};
}

struct Resolved {
  enum Kind { kNone, kSystemWide, kApp, kWindow, kChild } kind = kNone;
  SimRunning* app = nullptr;
  SimWindow* win = nullptr;  // null for menu-bar elements
  SimElement* el = nullptr;
  Pid pid = 0;
  WindowNumber number() const { return win ? win->number : 0; }
  Point origin() const { return win ? win->bounds.origin() : Point{0, 0}; }
};

Resolved axResolve(SimMac::State& s, const AXElement& e) {
  Resolved r;
  r.pid = e.pid;
  if (e.pid == 0 && e.id == 0) {
    r.kind = Resolved::kSystemWide;
    return r;
  }
  r.app = s.runningApp(e.pid);
  if (!r.app) return r;
  if (e.id == 0) {
    r.kind = Resolved::kApp;
    return r;
  }
  if (axWindowOf(e) == 0) {  // the menu bar and its items
    if (r.app->menuBar.id == axChildOf(e))
      r.el = &r.app->menuBar;
    else
      r.el = findElement(r.app->menuBar.children, axChildOf(e));
    if (r.el) r.kind = Resolved::kChild;
    return r;
  }
  r.win = s.window(axWindowOf(e));
  if (!r.win || r.win->pid != e.pid) return r;
  if (axChildOf(e) == 0) {
    r.kind = Resolved::kWindow;
    return r;
  }
  r.el = s.element(*r.win, axChildOf(e));
  if (r.el) r.kind = Resolved::kChild;
  return r;
}

// A fault for this call: "ax.any" or the specific operation, per process.
std::optional<AXError> axFault(SimMac::State& s, const std::string& op, Pid pid) {
  if (auto f = s.fault("ax.any", pid)) return AXError(int32_t(f->code));
  if (auto f = s.fault(op, pid)) return AXError(int32_t(f->code));
  return std::nullopt;
}

double axTimeoutFor(const SimMac::State& s, const AXElement& e) {
  if (auto it = s.messagingTimeouts.find(e); it != s.messagingTimeouts.end()) return it->second;
  if (auto it = s.messagingTimeouts.find(AXElement{0, 0}); it != s.messagingTimeouts.end()) return it->second;
  return kDefaultMessagingTimeout;
}

// A slow app: the call takes the app's response time, or fails with -25204
// once the element's messaging time-out has passed. Virtual time moves on by
// the time the call waited.
std::optional<AXError> axWait(SimMac::State& s, const AXElement& e) {
  if (e.pid == 0) return std::nullopt;
  auto* r = s.runningApp(e.pid);
  if (!r || r->responseTime <= HostClock::duration::zero()) return std::nullopt;
  auto limit = HostClock::fromSeconds(axTimeoutFor(s, e));
  if (r->responseTime > limit) {
    HostClock::advanceBy(limit);
    s.note("ax.timeout", {{"pid", e.pid}, {"element", int64_t(e.id)}});
    return AXError::cannotComplete;
  }
  HostClock::advanceBy(r->responseTime);
  return std::nullopt;
}

// The size a window takes when asked for `z`: not below its least size, not
// above its largest, its width snapped to its step.
Size axShapedSize(const SimWindow& w, Size z) {
  const Size least = w.minSize.value_or(Size{100.0, 60.0});
  Size out = z;
  if (w.maxSize) out = {std::min(out.width, w.maxSize->width), std::min(out.height, w.maxSize->height)};
  if (w.widthStep && *w.widthStep > 0) out.width = std::floor(out.width / *w.widthStep) * *w.widthStep;
  return {std::max(least.width, out.width), std::max(least.height, out.height)};
}

// A late size lands once its time has come.
void axLandLateSize(SimMac::State& s, SimWindow& w) {
  if (!w.pendingSize || HostClock::now() < w.pendingAt) return;
  const Size landed = *w.pendingSize;
  w.pendingSize.reset();
  if (landed == w.bounds.size()) return;
  s.frameChanging(w);
  w.bounds.width = landed.width;
  w.bounds.height = landed.height;
  followWindowSize(w);
  s.changed();
}

bool isButtonAttribute(const std::string& a) {
  return a == AX::closeButton || a == AX::minimizeButton || a == AX::zoomButton || a == AX::fullScreenButton;
}

bool isSelectionContainer(const SimElement& e) {
  return e.role == AX::outlineRole || e.role == "AXTable" || e.role == AX::listRole || e.identifier == "IconView";
}
const char* selectionAttributeOf(const SimElement& e) {
  return e.role == AX::outlineRole || e.role == "AXTable" ? AX::selectedRows : AX::selectedChildren;
}
// The elements a container's selection may hold.
std::vector<SimElement*> selectableItems(SimElement& c) {
  std::vector<SimElement*> out;
  if (c.identifier == "IconView") {
    for (auto& group : c.children)
      for (auto& item : group.children)
        if (item.role == AX::groupRole) out.push_back(&item);
  } else {
    for (auto& x : c.children) out.push_back(&x);
  }
  return out;
}

bool usesMarkers(const SimElement& e) { return e.markers || e.role == AX::webAreaRole; }

// Scrolling containers tell which of their rows or children lie within their frame.
const char* visibleAttributeOf(const SimElement& e) {
  if (e.role == AX::outlineRole || e.role == "AXTable") return "AXVisibleRows";
  if (e.role == AX::listRole || e.role == AX::browserRole || e.role == "AXScrollArea") return "AXVisibleChildren";
  return nullptr;
}

bool hasOwnAction(const SimElement& e, const std::string& action) {
  return e.actions && std::find(e.actions->begin(), e.actions->end(), action) != e.actions->end();
}

// Text markers: "<pid>:<element>:<index>", meaningful only to this model.
AXTextMarker makeMarker(Pid pid, uint64_t element, int64_t index) {
  return {std::to_string(pid) + ":" + std::to_string(element) + ":" + std::to_string(index)};
}
std::optional<int64_t> markerIndex(const AXTextMarker& m, Pid pid, uint64_t element) {
  auto expect = std::to_string(pid) + ":" + std::to_string(element) + ":";
  if (m.data.size() <= expect.size() || m.data.compare(0, expect.size(), expect) != 0) return std::nullopt;
  int64_t v = 0;
  auto* b = m.data.data() + expect.size();
  auto* end = m.data.data() + m.data.size();
  auto [p, ec] = std::from_chars(b, end, v);
  if (ec != std::errc() || p != end) return std::nullopt;
  return v;
}

std::vector<std::string> namesFor(const Resolved& r) {
  switch (r.kind) {
    case Resolved::kSystemWide:
      return {AX::role, AX::focusedApplication, AX::focusedUIElement};
    case Resolved::kApp:
      return {AX::role, AX::title, AX::windows, AX::mainWindow, AX::focusedWindow, AX::focusedUIElement,
              AX::frontmost, AX::hidden, AX::menuBar, AX::manualAccessibility, AX::enhancedUserInterface,
              AX::children};
    case Resolved::kWindow:
      if (!r.win->axRole.empty()) return {AX::role, AX::title, AX::position, AX::size, AX::frame, AX::children, AX::parent};
      return {AX::role, AX::subrole, AX::title, AX::identifier, AX::description, AX::position, AX::size,
              AX::frame, AX::minimized, AX::main, AX::focused, AX::closeButton, AX::minimizeButton,
              AX::zoomButton, AX::fullScreenButton, AX::children, AX::parent};
    case Resolved::kChild: {
      const SimElement& e = *r.el;
      std::vector<std::string> n{AX::role, AX::position, AX::size, AX::frame, AX::enabled, AX::parent,
                                 AX::children, AX::title, AX::description, AX::identifier, AX::help};
      if (r.win) n.push_back(AX::window);
      if (!e.subrole.empty()) n.push_back(AX::subrole);
      if (e.isText() || e.role == AX::staticTextRole || e.role == AX::popUpButtonRole || e.scalarValue)
        n.push_back(AX::value);
      if (const char* visible = visibleAttributeOf(e)) n.push_back(visible);
      if (e.isText()) {
        n.insert(n.end(), {AX::focused, AX::selectedTextRange, AX::selectedText, AX::numberOfCharacters,
                           AX::placeholderValue});
      }
      if (usesMarkers(e)) n.push_back(AX::selectedTextMarkerRange);
      if (e.role == AX::menuItemRole)
        n.insert(n.end(), {AX::menuItemCmdChar, AX::menuItemCmdModifiers, AX::menuItemCmdVirtualKey,
                           AX::menuItemMarkChar});
      if (e.role == AX::rowRole) n.push_back(AX::disclosureLevel);
      if (e.role == AX::outlineRole || e.role == "AXTable") n.push_back(AX::rows);
      if (isSelectionContainer(e)) n.push_back(selectionAttributeOf(e));
      return n;
    }
    default:
      return {};
  }
}

bool axSettable(const Resolved& r, const std::string& a) {
  switch (r.kind) {
    case Resolved::kApp:
      return a == AX::frontmost || a == AX::hidden || a == AX::manualAccessibility || a == AX::enhancedUserInterface;
    case Resolved::kWindow:
      if (!r.win->axRole.empty()) return false;  // the Dock's list is where the Dock puts it
      return (a == AX::size && r.win->resizable) || (a == AX::position && r.win->movable) || a == AX::minimized || a == AX::main ||
             a == AX::focused;
    case Resolved::kChild:
      if (isSelectionContainer(*r.el) && a == selectionAttributeOf(*r.el)) return true;
      return r.el->isText() && r.el->enabled &&
             (a == AX::value || a == AX::selectedTextRange || a == AX::focused || a == AX::selectedText);
    default:
      return false;
  }
}

}  // namespace

SimElement* findElement(std::vector<SimElement>& list, uint64_t id) {
  SimElement* found = nullptr;
  walkElements(list, [&](SimElement& e) {
    if (e.id != id) return false;
    found = &e;
    return true;
  });
  return found;
}

SimElement* parentElement(std::vector<SimElement>& list, uint64_t id) {
  SimElement* found = nullptr;
  walkElements(list, [&](SimElement& e) {
    for (auto& c : e.children)
      if (c.id == id) {
        found = &e;
        return true;
      }
    return false;
  });
  return found;
}

SimElement* deepestAt(std::vector<SimElement>& list, Point local) {
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (!it->frame.contains(local)) continue;
    if (auto* inner = deepestAt(it->children, local)) return inner;
    return &*it;
  }
  return nullptr;
}

void numberElements(std::vector<SimElement>& list, uint64_t& next) {
  walkElements(list, [&](SimElement& e) {
    if (e.id == 0) e.id = next++;
    return false;
  });
}

AXElement SimMac::applicationElement(Pid pid) { return {pid, 0}; }
AXElement SimMac::systemWideElement() { return {0, 0}; }

AXResult<AXValue> SimMac::copyAttributeValue(const AXElement& e, const std::string& a) {
  std::lock_guard l(s_->mutex);
  auto& s = *s_;
  if (auto f = axFault(s, "ax." + a, e.pid)) return {*f, {}};
  Resolved r = axResolve(s, e);
  if (r.kind == Resolved::kNone) return {AXError::invalidUIElement, {}};
  if (auto f = axWait(s, e)) return {*f, {}};
  if (r.win) axLandLateSize(s, *r.win);
  auto val = [](AXValue v) { return AXResult<AXValue>{AXError::success, std::move(v)}; };
  auto noValue = AXResult<AXValue>{AXError::noValue, {}};
  auto unsupported = AXResult<AXValue>{AXError::attributeUnsupported, {}};
  auto textOrNone = [&](const std::string& t) { return t.empty() ? noValue : val(t); };
  switch (r.kind) {
    case Resolved::kNone:
      return {AXError::invalidUIElement, {}};
    case Resolved::kSystemWide: {
      if (a == AX::role) return val(std::string("AXSystemWide"));
      Pid front = s.locked ? s.loginPid : s.frontmost;
      if (a == AX::focusedApplication) return s.runningApp(front) ? val(AXElement{front, 0}) : noValue;
      if (a == AX::focusedUIElement) {
        auto* app = s.runningApp(front);
        auto* w = app ? s.window(s.locked ? s.lockWindow : app->keyWindow) : nullptr;
        auto* el = w ? s.element(*w, w->focused) : nullptr;
        return el ? val(axChildElement(w->pid, w->number, *el)) : noValue;
      }
      return unsupported;
    }
    case Resolved::kApp: {
      Pid pid = e.pid;
      if (a == AX::role) return val(std::string(AX::applicationRole));
      if (a == AX::title) return r.app->info.localizedName ? val(*r.app->info.localizedName) : noValue;
      if (a == AX::windows) {
        std::vector<AXElement> out;
        for (auto* w : s.ordered())
          if (w->pid == pid && w->inAppWindows()) out.push_back(axWindowElement(*w));
        return val(out);
      }
      if (a == AX::mainWindow || a == AX::focusedWindow) {
        auto* w = s.window(r.app->keyWindow);
        return w && !w->minimized ? val(axWindowElement(*w)) : noValue;
      }
      if (a == AX::focusedUIElement) {
        auto* w = s.window(r.app->keyWindow);
        auto* el = w ? s.element(*w, w->focused) : nullptr;
        return el ? val(axChildElement(w->pid, w->number, *el)) : noValue;
      }
      if (a == AX::frontmost) return val(s.frontmost == pid);
      if (a == AX::hidden) return val(r.app->info.isHidden);
      if (a == AX::menuBar) return r.app->menuBar.id ? val(AXElement{pid, r.app->menuBar.id}) : noValue;
      // The elements that stand as the app's own children (the Dock's icon list); its windows and
      // its menu bar are reached through "AXWindows" and "AXMenuBar".
      if (a == AX::children) {
        std::vector<AXElement> out;
        for (auto* w : s.ordered())
          if (w->pid == pid && !w->axRole.empty()) out.push_back(axWindowElement(*w));
        return val(out);
      }
      if (a == AX::manualAccessibility || a == AX::enhancedUserInterface) return noValue;
      return unsupported;
    }
    case Resolved::kWindow: {
      SimWindow& w = *r.win;
      if (!w.axRole.empty()) {  // an element of the app's own, framed by its window
        if (a == AX::role) return val(w.axRole);
        if (a == AX::title) return textOrNone(w.title);
        if (a == AX::position) return val(w.bounds.origin());
        if (a == AX::size) return val(w.bounds.size());
        if (a == AX::frame) return val(w.bounds);
        if (a == AX::children) {
          std::vector<AXElement> out;
          for (auto& c : w.elements) out.push_back(axChildElement(w.pid, w.number, c));
          return val(out);
        }
        if (a == AX::parent) return val(AXElement{w.pid, 0});
        return unsupported;
      }
      if (a == AX::role)
        return val(std::string(w.popover ? AX::popoverRole : w.sheetOf ? AX::sheetRole : AX::windowRole));
      if (a == AX::subrole) return textOrNone(w.subrole);
      if (a == AX::title) return val(w.title);
      if (a == AX::identifier) return textOrNone(w.identifier);
      if (a == AX::description) return textOrNone(w.description);
      if (a == AX::position) return val(w.bounds.origin());
      if (a == AX::size) return val(w.bounds.size());
      if (a == AX::frame) return val(w.bounds);
      if (a == AX::minimized) return val(w.minimized);
      if (a == AX::main || a == AX::focused) return val(r.app->keyWindow == w.number);
      if (isButtonAttribute(a)) {
        std::string sub = a == AX::closeButton      ? AX::closeButtonSubrole
                          : a == AX::minimizeButton ? AX::minimizeButtonSubrole
                          : a == AX::zoomButton     ? AX::zoomButtonSubrole
                                                    : AX::fullScreenButtonSubrole;
        for (auto& c : w.elements)
          if (c.subrole == sub) return val(axChildElement(w.pid, w.number, c));
        return noValue;
      }
      if (a == AX::children) {
        std::vector<AXElement> out;
        for (auto& c : w.elements) out.push_back(axChildElement(w.pid, w.number, c));
        for (auto& sh : s.windows)
          if (sh.sheetOf && *sh.sheetOf == w.number) out.push_back(axWindowElement(sh));
        return val(out);
      }
      if (a == AX::parent) {
        if (w.sheetOf)
          if (auto* p = s.window(*w.sheetOf)) return val(axWindowElement(*p));
        return val(AXElement{w.pid, 0});
      }
      return unsupported;
    }
    case Resolved::kChild: {
      SimElement& c = *r.el;
      Point o = r.origin();
      auto child = [&](const SimElement& x) { return axChildElement(r.pid, r.number(), x); };
      if (a == AX::role) return val(c.role);
      if (a == AX::subrole) return c.subrole.empty() ? unsupported : val(c.subrole);
      if (a == AX::title) return textOrNone(c.title);
      if (a == AX::description) return textOrNone(c.description);
      if (a == AX::identifier) return textOrNone(c.identifier);
      if (a == AX::help) return textOrNone(c.help);
      if (a == AX::position) return val(Point{o.x + c.frame.x, o.y + c.frame.y});
      if (a == AX::size) return val(c.frame.size());
      if (a == AX::frame) return val(c.frame.offsetBy(o.x, o.y));
      if (a == AX::enabled) return val(c.enabled);
      if (a == AX::window) return r.win ? val(axWindowElement(*r.win)) : noValue;
      if (a == AX::parent) {
        if (!r.win) {
          if (&c == &r.app->menuBar) return val(AXElement{r.pid, 0});
          auto* p = parentElement(r.app->menuBar.children, c.id);
          return val(p ? child(*p) : AXElement{r.pid, r.app->menuBar.id});
        }
        auto* p = parentElement(r.win->elements, c.id);
        return val(p ? child(*p) : axWindowElement(*r.win));
      }
      if (a == AX::children) {
        std::vector<AXElement> out;
        for (auto& x : c.children) out.push_back(child(x));
        return val(out);
      }
      if (const char* visible = visibleAttributeOf(c); visible && a == visible) {
        std::vector<AXElement> out;
        for (auto& x : c.children)
          if ((a != "AXVisibleRows" || x.role == AX::rowRole) && x.frame.intersects(c.frame)) out.push_back(child(x));
        return val(out);
      }
      if (a == AX::value) {
        if (c.scalarValue) return val(*c.scalarValue);
        if (c.isSecure()) return val(std::string(utf16(c.text).size(), '*'));
        if (c.isText() || c.role == AX::staticTextRole || c.role == AX::popUpButtonRole) return val(c.text);
        return unsupported;
      }
      if (c.role == AX::menuItemRole) {
        if (a == AX::menuItemCmdChar) return textOrNone(c.cmdChar);
        if (a == AX::menuItemCmdModifiers) return c.cmdChar.empty() ? noValue : val(c.cmdModifiers);
        if (a == AX::menuItemCmdVirtualKey) return c.cmdVirtualKey ? val(*c.cmdVirtualKey) : noValue;
        if (a == AX::menuItemMarkChar) return c.checked ? val(std::string("\xE2\x9C\x93")) : noValue;
      }
      if (a == AX::disclosureLevel && c.role == AX::rowRole)
        return c.disclosureLevel ? val(*c.disclosureLevel) : noValue;
      if (a == AX::rows && (c.role == AX::outlineRole || c.role == "AXTable")) {
        std::vector<AXElement> out;
        for (auto& x : c.children)
          if (x.role == AX::rowRole) out.push_back(child(x));
        return val(out);
      }
      if (isSelectionContainer(c) && a == selectionAttributeOf(c)) {
        std::vector<AXElement> out;
        for (auto id : c.selected)
          if (auto* x = findElement(c.children, id)) out.push_back(child(*x));
        return val(out);
      }
      if (a == AX::selectedTextMarkerRange && usesMarkers(c)) {
        int64_t n = int64_t(utf16(c.text).size());
        auto loc = std::clamp<int64_t>(c.selection.location, 0, n);
        auto end = std::clamp<int64_t>(loc + c.selection.length, loc, n);
        return val(AXTextMarkerRange{makeMarker(r.pid, c.id, loc), makeMarker(r.pid, c.id, end)});
      }
      if (c.isText()) {
        auto u = utf16(c.text);
        if (a == AX::focused) return val(r.win && r.win->focused == c.id);
        if (a == AX::selectedTextRange) return val(c.selection);
        if (a == AX::numberOfCharacters) return val(int64_t(u.size()));
        if (a == AX::placeholderValue) return noValue;
        if (a == AX::selectedText) {
          if (c.isSecure()) return noValue;
          auto loc = std::clamp<int64_t>(c.selection.location, 0, int64_t(u.size()));
          auto len = std::clamp<int64_t>(c.selection.length, 0, int64_t(u.size()) - loc);
          return val(utf8(u.substr(size_t(loc), size_t(len))));
        }
      }
      return unsupported;
    }
  }
  return unsupported;
}

AXResult<std::vector<std::string>> SimMac::copyAttributeNames(const AXElement& e) {
  std::lock_guard l(s_->mutex);
  if (auto f = axFault(*s_, "ax.names", e.pid)) return {*f, {}};
  Resolved r = axResolve(*s_, e);
  if (r.kind == Resolved::kNone) return {AXError::invalidUIElement, {}};
  if (auto f = axWait(*s_, e)) return {*f, {}};
  return {AXError::success, namesFor(r)};
}

AXResult<bool> SimMac::isAttributeSettable(const AXElement& e, const std::string& a) {
  std::lock_guard l(s_->mutex);
  if (auto f = axFault(*s_, "ax.settable." + a, e.pid)) return {*f, false};
  Resolved r = axResolve(*s_, e);
  if (r.kind == Resolved::kNone) return {AXError::invalidUIElement, false};
  if (auto f = axWait(*s_, e)) return {*f, false};
  auto names = namesFor(r);
  if (std::find(names.begin(), names.end(), a) == names.end()) return {AXError::attributeUnsupported, false};
  return {AXError::success, axSettable(r, a)};
}

AXError SimMac::setAttributeValue(const AXElement& e, const std::string& a, const AXValue& v) {
  std::vector<std::function<void()>> after;
  AXError result = AXError::success;
  {
    std::lock_guard l(s_->mutex);
    auto& s = *s_;
    if (auto f = axFault(s, "ax.set." + a, e.pid)) return *f;
    Resolved r = axResolve(s, e);
    if (r.kind == Resolved::kNone) return AXError::invalidUIElement;
    if (auto f = axWait(s, e)) return *f;
    if (r.win) axLandLateSize(s, *r.win);
    auto names = namesFor(r);
    if (std::find(names.begin(), names.end(), a) == names.end()) return AXError::attributeUnsupported;
    if (!axSettable(r, a)) return AXError::failure;
    auto flag = std::get_if<bool>(&v);
    if (r.kind == Resolved::kApp) {
      if (a == AX::frontmost) {
        if (!flag) return AXError::illegalArgument;
        if (*flag) s.activateLocked(e.pid, after);
      } else if (a == AX::hidden) {
        if (!flag) return AXError::illegalArgument;
        r.app->info.isHidden = *flag;
        s.changed();
      } else if (!flag) {
        return AXError::illegalArgument;
      }
      s.note("ax.set", {{"pid", e.pid}, {"attribute", a}});
    } else if (r.kind == Resolved::kWindow) {
      SimWindow& w = *r.win;
      if (a == AX::position) {
        auto p = std::get_if<Point>(&v);
        if (!p) return AXError::illegalArgument;
        bool moved = w.bounds.x != p->x || w.bounds.y != p->y;
        if (moved) s.frameChanging(w);
        w.bounds.x = p->x;
        w.bounds.y = p->y;
        if (moved) s.windowNoticeLocked(w, AX::windowMovedNotification, after);
      } else if (a == AX::size) {
        auto z = std::get_if<Size>(&v);
        if (!z) return AXError::illegalArgument;
        Size old = w.bounds.size();
        const Size asked = axShapedSize(w, *z);
        if (w.sizeDelay > HostClock::duration::zero()) {
          // A slow app: the size lands later; reads show the old one until then.
          w.pendingSize = asked;
          w.pendingAt = HostClock::now() + w.sizeDelay;
          s.note("ax.set", {{"window", w.number}, {"attribute", a}});
          return AXError::success;
        }
        if (old != asked) s.frameChanging(w);
        w.bounds.width = asked.width;
        w.bounds.height = asked.height;
        followWindowSize(w);
        if (old != w.bounds.size()) s.windowNoticeLocked(w, AX::windowResizedNotification, after);
      } else if (a == AX::minimized) {
        if (!flag) return AXError::illegalArgument;
        w.minimized = *flag;
      } else {  // main, focused
        if (!flag) return AXError::illegalArgument;
        if (*flag && !w.neverFocused) {
          r.app->keyWindow = w.number;
          if (s.frontmost == e.pid) {
            WindowNumber n = w.number;
            s.raise(n);  // reorders the windows: `w` is not used after this
            s.note("ax.set", {{"window", n}, {"attribute", a}});
            s.kickStreamsLocked(after);
            postAll(s_->ctx, std::move(after));
            return AXError::success;
          }
        }
      }
      s.note("ax.set", {{"window", w.number}, {"attribute", a}});
      s.changed();
    } else {
      SimElement& c = *r.el;
      if (isSelectionContainer(c) && a == selectionAttributeOf(c)) {
        auto list = std::get_if<std::vector<AXElement>>(&v);
        if (!list) return AXError::illegalArgument;
        auto items = selectableItems(c);
        std::vector<uint64_t> chosen;
        for (auto& x : *list) {
          auto it = std::find_if(items.begin(), items.end(), [&](SimElement* i) {
            return x == axChildElement(r.pid, r.number(), *i);
          });
          if (it == items.end()) return AXError::illegalArgument;  // not an item of this list
          chosen.push_back((*it)->id);
        }
        c.selected = std::move(chosen);
        if (auto* p = s.panelOf(r.number())) s.syncPanelLocked(*p);
        s.note("ax.set", {{"window", r.number()}, {"element", c.id}, {"attribute", a},
                          {"count", int64_t(c.selected.size())}});
        s.changed();
        s.kickStreamsLocked(after);
        postAll(s_->ctx, std::move(after));
        return AXError::success;
      }
      SimWindow& w = *r.win;
      if (a == AX::value) {
        auto t = std::get_if<std::string>(&v);
        if (!t) return AXError::illegalArgument;
        c.text = *t;
        // A Go To field that rewrites what it is given (a fault of some panels).
        if (c.identifier == "PathTextField")
          for (auto& p : s.panels)
            if (p.goTo == w.number && p.goToRewrites && !c.text.empty() && c.text.back() != '/') c.text += "/";
        c.selection = {int64_t(utf16(c.text).size()), 0};
      } else if (a == AX::selectedTextRange) {
        auto rg = std::get_if<AXRange>(&v);
        if (!rg) return AXError::illegalArgument;
        int64_t n = int64_t(utf16(c.text).size());
        if (rg->location < 0 || rg->length < 0 || rg->location + rg->length > n) return AXError::illegalArgument;
        c.selection = *rg;
      } else if (a == AX::selectedText) {
        auto t = std::get_if<std::string>(&v);
        if (!t) return AXError::illegalArgument;
        s.typeLocked(w, c, utf16(*t), after);
      } else if (a == AX::focused) {
        if (!flag) return AXError::illegalArgument;
        if (*flag) w.focused = c.id;
      }
      s.note("ax.set", {{"window", w.number}, {"element", c.id}, {"attribute", a}});
      if (auto* p = s.panelOf(w.number)) s.syncPanelLocked(*p);
      s.countLinesLocked(w);
      s.changed();
    }
    s.kickStreamsLocked(after);
  }
  postAll(s_->ctx, std::move(after));
  return result;
}

AXResult<AXValue> SimMac::copyParameterizedAttributeValue(const AXElement& e, const std::string& a,
                                                          const AXValue& param) {
  std::lock_guard l(s_->mutex);
  if (auto f = axFault(*s_, "ax." + a, e.pid)) return {*f, {}};
  Resolved r = axResolve(*s_, e);
  if (r.kind == Resolved::kNone) return {AXError::invalidUIElement, {}};
  if (auto f = axWait(*s_, e)) return {*f, {}};
  if (r.kind != Resolved::kChild || !r.win || !r.el->hasText()) return {AXError::parameterizedAttributeUnsupported, {}};
  SimElement& c = *r.el;
  auto u = utf16(c.text);
  const int64_t n = int64_t(u.size());
  double z = zoomFactor(*r.win);
  Point o = r.origin();
  // The bounds of a range's first line, in global points.
  auto boundsOf = [&](int64_t loc, int64_t len) {
    Rect first = glyphCell(c, z, loc);
    Rect rect = first;
    for (int64_t i = loc + 1; i < loc + len; ++i) {
      Rect g = glyphCell(c, z, i);
      if (g.y != first.y) break;
      rect.width = g.maxX() - rect.x;
    }
    if (len == 0) rect.width = 0;
    return rect.offsetBy(o.x, o.y);
  };

  if (usesMarkers(c)) {
    // Text reached through markers: ranges of characters have no bounds here.
    if (a == AX::boundsForRange || a == AX::stringForRange || a == AX::rangeForPosition)
      return {AXError::failure, {}};
    auto index = [&](const AXTextMarker& m) -> std::optional<int64_t> {
      auto i = markerIndex(m, r.pid, c.id);
      if (!i || *i < 0 || *i > n) return std::nullopt;
      return i;
    };
    if (a == AX::nextTextMarkerForTextMarker || a == AX::previousTextMarkerForTextMarker) {
      auto m = std::get_if<AXTextMarker>(&param);
      auto i = m ? index(*m) : std::nullopt;
      if (!i) return {AXError::illegalArgument, {}};
      int64_t j = *i + (a == AX::nextTextMarkerForTextMarker ? 1 : -1);
      if (j < 0 || j > n) return {AXError::noValue, {}};
      return {AXError::success, makeMarker(r.pid, c.id, j)};
    }
    if (a == AX::boundsForTextMarkerRange || a == AX::stringForTextMarkerRange || a == AX::lengthForTextMarkerRange) {
      auto m = std::get_if<AXTextMarkerRange>(&param);
      auto i = m ? index(m->start) : std::nullopt;
      auto j = m ? index(m->end) : std::nullopt;
      if (!i || !j || *j < *i) return {AXError::illegalArgument, {}};
      if (a == AX::lengthForTextMarkerRange) return {AXError::success, *j - *i};
      if (a == AX::stringForTextMarkerRange) {
        if (c.isSecure()) return {AXError::noValue, {}};
        return {AXError::success, utf8(u.substr(size_t(*i), size_t(*j - *i)))};
      }
      return {AXError::success, boundsOf(*i, *j - *i)};
    }
    return {AXError::parameterizedAttributeUnsupported, {}};
  }

  if (!c.isText()) return {AXError::parameterizedAttributeUnsupported, {}};
  if (a == AX::rangeForPosition) {
    auto p = std::get_if<Point>(&param);
    if (!p) return {AXError::illegalArgument, {}};
    for (int64_t i = 0; i < n; ++i)
      if (glyphCell(c, z, i).offsetBy(o.x, o.y).contains(*p)) return {AXError::success, AXRange{i, 1}};
    return {AXError::noValue, {}};
  }
  if (a != AX::boundsForRange && a != AX::stringForRange) return {AXError::parameterizedAttributeUnsupported, {}};
  auto rg = std::get_if<AXRange>(&param);
  if (!rg || rg->location < 0 || rg->length < 0 || rg->location + rg->length > n) return {AXError::illegalArgument, {}};
  if (a == AX::stringForRange) {
    if (c.isSecure()) return {AXError::noValue, {}};
    return {AXError::success, utf8(u.substr(size_t(rg->location), size_t(rg->length)))};
  }
  return {AXError::success, boundsOf(rg->location, rg->length)};
}

AXResult<std::vector<std::string>> SimMac::copyActionNames(const AXElement& e) {
  std::lock_guard l(s_->mutex);
  if (auto f = axFault(*s_, "ax.actions", e.pid)) return {*f, {}};
  Resolved r = axResolve(*s_, e);
  if (r.kind == Resolved::kNone) return {AXError::invalidUIElement, {}};
  if (auto f = axWait(*s_, e)) return {*f, {}};
  if (r.kind == Resolved::kWindow) return {AXError::success, {AX::raise}};
  if (r.kind != Resolved::kChild) return {AXError::success, {}};
  if (r.el->actions) return {AXError::success, *r.el->actions};
  std::vector<std::string> out;
  const SimElement& c = *r.el;
  if (c.role == AX::buttonRole || c.role == AX::menuItemRole || c.role == AX::popUpButtonRole ||
      c.role == AX::menuBarItemRole)
    out.push_back(AX::press);
  if (c.isText()) out.push_back(AX::confirm);
  if (!c.menuItems.empty() && c.role != AX::menuItemRole) out.push_back(AX::showMenu);
  if (c.role == AX::menuRole || c.role == AX::menuItemRole || s_->menuHolding(r.number(), c.id))
    out.push_back(AX::cancel);
  return {AXError::success, out};
}

AXError SimMac::performAction(const AXElement& e, const std::string& action) {
  std::vector<std::function<void()>> after;
  {
    std::lock_guard l(s_->mutex);
    auto& s = *s_;
    if (auto f = axFault(s, "ax.action." + action, e.pid)) return *f;
    Resolved r = axResolve(s, e);
    if (r.kind == Resolved::kNone) return AXError::invalidUIElement;
    if (auto f = axWait(s, e)) return *f;
    if (r.kind == Resolved::kChild && r.el->actions && !hasOwnAction(*r.el, action)) return AXError::actionUnsupported;
    if (r.kind == Resolved::kWindow && action == AX::raise) {
      WindowNumber n = r.win->number;
      if (!r.win->neverFocused) r.app->keyWindow = n;
      s.raise(n);
      s.note("ax.raise", {{"window", n}});
    } else if (r.kind == Resolved::kChild && r.el->role == AX::menuBarItemRole && action == AX::press) {
      if (!s.openMenuBarMenuLocked(r.pid, r.el->id, after)) return AXError::cannotComplete;
    } else if (r.kind == Resolved::kChild && r.el->role == AX::menuItemRole && action == AX::press) {
      if (!r.el->enabled) return AXError::cannotComplete;
      if (!s.pressMenuItemLocked(r.pid, r.number(), r.el->id, after)) return AXError::cannotComplete;
    } else if (r.kind == Resolved::kChild && action == AX::cancel &&
               (r.el->role == AX::menuRole || r.el->role == AX::menuItemRole || s.menuHolding(r.number(), r.el->id))) {
      auto* m = s.menuHolding(r.number(), r.el->id);
      if (!m) return AXError::cannotComplete;
      SimApp* app = r.app ? s.installedAt(r.app->installedPath) : nullptr;
      if (app && app->menusIgnoreCancel) {
        s.note("menu.cancelIgnored", {{"pid", r.pid}, {"element", m->menuId}});
        return AXError::success;
      }
      size_t level = size_t(m - s.openMenus.data());
      s.closeMenuLevelsLocked(level, after);
    } else if (r.kind == Resolved::kChild && action == AX::showMenu && !r.el->menuItems.empty() && r.win) {
      Rect f = r.el->frame;
      if (!s.openContextMenuLocked(r.win->number, r.el->id, {f.x + f.width / 2, f.y + f.height / 2}, after))
        return AXError::cannotComplete;
    } else if (r.kind == Resolved::kChild && r.win &&
               (r.el->role == AX::buttonRole || r.el->role == AX::popUpButtonRole) && action == AX::press) {
      if (!r.el->enabled) return AXError::cannotComplete;
      s.pressLocked(*r.win, *r.el, after);
    } else if (r.kind == Resolved::kChild && r.win && r.el->isText() && action == AX::confirm) {
      if (r.el->action == "unlock") s.unlockAttemptLocked(after);
      s.note("ax.confirm", {{"window", r.win->number}, {"element", r.el->id}});
    } else if (r.kind == Resolved::kChild && hasOwnAction(*r.el, action)) {
      s.note("ax.action", {{"window", r.number()}, {"element", r.el->id}, {"action", action}});
    } else {
      return AXError::actionUnsupported;
    }
    s.kickStreamsLocked(after);
  }
  postAll(s_->ctx, std::move(after));
  return AXError::success;
}

AXResult<AXElement> SimMac::copyElementAtPosition(const AXElement& root, Point p) {
  std::lock_guard l(s_->mutex);
  auto& s = *s_;
  if (auto f = axFault(s, "ax.elementAtPosition", root.pid)) return {*f, {}};
  Resolved r = axResolve(s, root);
  if (r.kind != Resolved::kApp && r.kind != Resolved::kSystemWide) return {AXError::illegalArgument, {}};
  if (auto f = axWait(s, root)) return {*f, {}};
  for (auto* w : s.ordered()) {
    if (!s.onScreen(*w) || !w->bounds.contains(p)) continue;
    if (r.kind == Resolved::kApp && w->pid != root.pid) continue;
    if (s.locked && w->number != s.lockWindow && r.kind == Resolved::kSystemWide) continue;
    // A native menu's window: its items live in the tree of the window it opened in.
    for (auto& m : s.openMenus)
      if (m.drawnIn == w->number) {
        Point origin;
        if (auto* menu = s.openMenuElement(m, origin)) {
          SimElement* hit = deepestAt(menu->children, {p.x - origin.x, p.y - origin.y});
          return {AXError::success, axChildElement(m.pid, m.hostWindow, hit ? *hit : *menu)};
        }
      }
    Point local{p.x - w->bounds.x, p.y - w->bounds.y};
    if (auto* hit = deepestAt(s.window(w->number)->elements, local)) return {AXError::success, axChildElement(w->pid, w->number, *hit)};
    return {AXError::success, axWindowElement(*w)};
  }
  return {AXError::noValue, {}};
}

AXError SimMac::setMessagingTimeout(const AXElement& e, double seconds) {
  if (!(seconds >= 0)) return AXError::illegalArgument;
  std::lock_guard l(s_->mutex);
  if (e.pid != 0 && !s_->runningApp(e.pid)) return AXError::invalidUIElement;
  if (seconds == 0)
    s_->messagingTimeouts.erase(e);
  else
    s_->messagingTimeouts[e] = seconds;
  return AXError::success;
}

AXResult<Pid> SimMac::pid(const AXElement& e) {
  std::lock_guard l(s_->mutex);
  // The process is part of the reference: an element that just went (a
  // closed menu, a destroyed window) still tells it while its app runs.
  if (e.pid != 0 && s_->runningApp(e.pid)) return {AXError::success, e.pid};
  Resolved r = axResolve(*s_, e);
  if (r.kind == Resolved::kNone) return {AXError::invalidUIElement, 0};
  return {AXError::success, e.pid};
}

WindowNumber SimMac::windowNumber(const AXElement& e) {
  std::lock_guard l(s_->mutex);
  Resolved r = axResolve(*s_, e);
  if (r.kind != Resolved::kWindow || r.win->unnumbered) return 0;
  return r.win->number;
}

}  // namespace platform::sim
