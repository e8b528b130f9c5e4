// Accessibility: application, window and child elements with typed
// attributes, settable flags, actions, hit-testing and the error codes.
#include <algorithm>

#include "platform/sim/SimModel.h"

namespace platform::sim {

namespace {

constexpr uint64_t kWindowShift = 32;

WindowNumber windowOf(const AXElement& e) { return WindowNumber(e.id >> kWindowShift); }
uint64_t childOf(const AXElement& e) { return e.id & 0xFFFFFFFFull; }
AXElement windowElement(const SimWindow& w) { return {w.pid, uint64_t(w.number) << kWindowShift}; }
AXElement childElement(const SimWindow& w, const SimElement& c) {
  return {w.pid, (uint64_t(w.number) << kWindowShift) | (c.id & 0xFFFFFFFFull)};
}

struct Resolved {
  enum Kind { kNone, kSystemWide, kApp, kWindow, kChild } kind = kNone;
  SimRunning* app = nullptr;
  SimWindow* win = nullptr;
  SimElement* el = nullptr;
};

Resolved resolve(SimMac::State& s, const AXElement& e) {
  Resolved r;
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
  r.win = s.window(windowOf(e));
  if (!r.win || r.win->pid != e.pid) return r;
  if (childOf(e) == 0) {
    r.kind = Resolved::kWindow;
    return r;
  }
  r.el = s.element(*r.win, childOf(e));
  if (r.el) r.kind = Resolved::kChild;
  return r;
}

// A fault for this call: "ax.any" or the specific operation, per process.
std::optional<AXError> axFault(SimMac::State& s, const std::string& op, Pid pid) {
  if (auto f = s.fault("ax.any", pid)) return AXError(int32_t(f->code));
  if (auto f = s.fault(op, pid)) return AXError(int32_t(f->code));
  return std::nullopt;
}

bool isButtonAttribute(const std::string& a) {
  return a == AX::closeButton || a == AX::minimizeButton || a == AX::zoomButton || a == AX::fullScreenButton;
}

std::vector<std::string> namesFor(const Resolved& r) {
  switch (r.kind) {
    case Resolved::kSystemWide:
      return {AX::role, AX::focusedApplication, AX::focusedUIElement};
    case Resolved::kApp:
      return {AX::role, AX::title, AX::windows, AX::mainWindow, AX::focusedWindow, AX::focusedUIElement,
              AX::frontmost, AX::hidden, AX::manualAccessibility, AX::enhancedUserInterface};
    case Resolved::kWindow:
      return {AX::role, AX::subrole, AX::title, AX::position, AX::size, AX::frame, AX::minimized, AX::main,
              AX::focused, AX::closeButton, AX::minimizeButton, AX::zoomButton, AX::fullScreenButton,
              AX::children, AX::parent};
    case Resolved::kChild: {
      std::vector<std::string> n{AX::role, AX::position, AX::size, AX::frame, AX::enabled, AX::parent,
                                 AX::children, AX::title, AX::description};
      if (!r.el->subrole.empty()) n.push_back(AX::subrole);
      if (r.el->isText() || r.el->role == AX::staticTextRole) n.push_back(AX::value);
      if (r.el->isText()) {
        n.insert(n.end(), {AX::focused, AX::selectedTextRange, AX::selectedText, AX::numberOfCharacters,
                           AX::placeholderValue});
      }
      return n;
    }
    default:
      return {};
  }
}

}  // namespace

bool SimMac::isProcessTrusted() { return true; }
AXElement SimMac::applicationElement(Pid pid) { return {pid, 0}; }
AXElement SimMac::systemWideElement() { return {0, 0}; }

AXResult<AXValue> SimMac::copyAttributeValue(const AXElement& e, const std::string& a) {
  std::lock_guard l(s_->mutex);
  auto& s = *s_;
  if (auto f = axFault(s, "ax." + a, e.pid)) return {*f, {}};
  Resolved r = resolve(s, e);
  auto val = [](AXValue v) { return AXResult<AXValue>{AXError::success, std::move(v)}; };
  auto noValue = AXResult<AXValue>{AXError::noValue, {}};
  auto unsupported = AXResult<AXValue>{AXError::attributeUnsupported, {}};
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
        return el ? val(childElement(*w, *el)) : noValue;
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
          if (w->pid == pid && !w->sheetOf && w->layer >= 0) out.push_back(windowElement(*w));
        return val(out);
      }
      if (a == AX::mainWindow || a == AX::focusedWindow) {
        auto* w = s.window(r.app->keyWindow);
        return w && !w->minimized ? val(windowElement(*w)) : noValue;
      }
      if (a == AX::focusedUIElement) {
        auto* w = s.window(r.app->keyWindow);
        auto* el = w ? s.element(*w, w->focused) : nullptr;
        return el ? val(childElement(*w, *el)) : noValue;
      }
      if (a == AX::frontmost) return val(s.frontmost == pid);
      if (a == AX::hidden) return val(r.app->info.isHidden);
      if (a == AX::manualAccessibility || a == AX::enhancedUserInterface) return noValue;
      return unsupported;
    }
    case Resolved::kWindow: {
      SimWindow& w = *r.win;
      if (a == AX::role) return val(std::string(w.sheetOf ? AX::sheetRole : AX::windowRole));
      if (a == AX::subrole) return w.subrole.empty() ? noValue : val(w.subrole);
      if (a == AX::title) return val(w.title);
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
          if (c.subrole == sub) return val(childElement(w, c));
        return noValue;
      }
      if (a == AX::children) {
        std::vector<AXElement> out;
        for (auto& c : w.elements) out.push_back(childElement(w, c));
        for (auto& sh : s.windows)
          if (sh.sheetOf && *sh.sheetOf == w.number) out.push_back(windowElement(sh));
        return val(out);
      }
      if (a == AX::parent) {
        if (w.sheetOf)
          if (auto* p = s.window(*w.sheetOf)) return val(windowElement(*p));
        return val(AXElement{w.pid, 0});
      }
      return unsupported;
    }
    case Resolved::kChild: {
      SimWindow& w = *r.win;
      SimElement& c = *r.el;
      if (a == AX::role) return val(c.role);
      if (a == AX::subrole) return c.subrole.empty() ? unsupported : val(c.subrole);
      if (a == AX::title) return c.title.empty() ? noValue : val(c.title);
      if (a == AX::description) return c.description.empty() ? noValue : val(c.description);
      if (a == AX::position) return val(Point{w.bounds.x + c.frame.x, w.bounds.y + c.frame.y});
      if (a == AX::size) return val(c.frame.size());
      if (a == AX::frame) return val(c.frame.offsetBy(w.bounds.x, w.bounds.y));
      if (a == AX::enabled) return val(c.enabled);
      if (a == AX::parent) return val(windowElement(w));
      if (a == AX::children) return val(std::vector<AXElement>{});
      if (a == AX::value) {
        if (c.isSecure()) return val(std::string(utf16(c.text).size(), '*'));
        if (c.isText() || c.role == AX::staticTextRole) return val(c.text);
        return unsupported;
      }
      if (c.isText()) {
        auto u = utf16(c.text);
        if (a == AX::focused) return val(w.focused == c.id);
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
  Resolved r = resolve(*s_, e);
  if (r.kind == Resolved::kNone) return {AXError::invalidUIElement, {}};
  return {AXError::success, namesFor(r)};
}

static bool settable(const Resolved& r, const std::string& a) {
  switch (r.kind) {
    case Resolved::kApp:
      return a == AX::frontmost || a == AX::hidden || a == AX::manualAccessibility || a == AX::enhancedUserInterface;
    case Resolved::kWindow:
      return a == AX::position || a == AX::size || a == AX::minimized || a == AX::main || a == AX::focused;
    case Resolved::kChild:
      return r.el->isText() && r.el->enabled &&
             (a == AX::value || a == AX::selectedTextRange || a == AX::focused || a == AX::selectedText);
    default:
      return false;
  }
}

AXResult<bool> SimMac::isAttributeSettable(const AXElement& e, const std::string& a) {
  std::lock_guard l(s_->mutex);
  if (auto f = axFault(*s_, "ax.settable." + a, e.pid)) return {*f, false};
  Resolved r = resolve(*s_, e);
  if (r.kind == Resolved::kNone) return {AXError::invalidUIElement, false};
  auto names = namesFor(r);
  if (std::find(names.begin(), names.end(), a) == names.end()) return {AXError::attributeUnsupported, false};
  return {AXError::success, settable(r, a)};
}

AXError SimMac::setAttributeValue(const AXElement& e, const std::string& a, const AXValue& v) {
  std::vector<std::function<void()>> after;
  AXError result = AXError::success;
  {
    std::lock_guard l(s_->mutex);
    auto& s = *s_;
    if (auto f = axFault(s, "ax.set." + a, e.pid)) return *f;
    Resolved r = resolve(s, e);
    if (r.kind == Resolved::kNone) return AXError::invalidUIElement;
    auto names = namesFor(r);
    if (std::find(names.begin(), names.end(), a) == names.end()) return AXError::attributeUnsupported;
    if (!settable(r, a)) return AXError::failure;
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
    } else if (r.kind == Resolved::kWindow) {
      SimWindow& w = *r.win;
      if (a == AX::position) {
        auto p = std::get_if<Point>(&v);
        if (!p) return AXError::illegalArgument;
        w.bounds.x = p->x;
        w.bounds.y = p->y;
      } else if (a == AX::size) {
        auto z = std::get_if<Size>(&v);
        if (!z) return AXError::illegalArgument;
        w.bounds.width = std::max(100.0, z->width);
        w.bounds.height = std::max(60.0, z->height);
      } else if (a == AX::minimized) {
        if (!flag) return AXError::illegalArgument;
        w.minimized = *flag;
      } else {  // main, focused
        if (!flag) return AXError::illegalArgument;
        if (*flag) {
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
      SimWindow& w = *r.win;
      SimElement& c = *r.el;
      if (a == AX::value) {
        auto t = std::get_if<std::string>(&v);
        if (!t) return AXError::illegalArgument;
        c.text = *t;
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
  Resolved r = resolve(*s_, e);
  if (r.kind == Resolved::kNone) return {AXError::invalidUIElement, {}};
  if (r.kind != Resolved::kChild || !r.el->isText() || (a != AX::boundsForRange && a != AX::stringForRange))
    return {AXError::parameterizedAttributeUnsupported, {}};
  auto rg = std::get_if<AXRange>(&param);
  auto u = utf16(r.el->text);
  if (!rg || rg->location < 0 || rg->length < 0 || rg->location + rg->length > int64_t(u.size()))
    return {AXError::illegalArgument, {}};
  if (a == AX::stringForRange) {
    if (r.el->isSecure()) return {AXError::noValue, {}};
    return {AXError::success, utf8(u.substr(size_t(rg->location), size_t(rg->length)))};
  }
  double z = zoomFactor(*r.win);
  Rect first = glyphCell(*r.el, z, rg->location);
  Rect rect = first;
  for (int64_t i = rg->location + 1; i < rg->location + rg->length; ++i) {
    Rect g = glyphCell(*r.el, z, i);
    if (g.y != first.y) break;  // the bounds of the first line
    rect.width = g.maxX() - rect.x;
  }
  if (rg->length == 0) rect.width = 0;
  return {AXError::success, rect.offsetBy(r.win->bounds.x, r.win->bounds.y)};
}

AXResult<std::vector<std::string>> SimMac::copyActionNames(const AXElement& e) {
  std::lock_guard l(s_->mutex);
  if (auto f = axFault(*s_, "ax.actions", e.pid)) return {*f, {}};
  Resolved r = resolve(*s_, e);
  if (r.kind == Resolved::kNone) return {AXError::invalidUIElement, {}};
  if (r.kind == Resolved::kWindow) return {AXError::success, {AX::raise}};
  if (r.kind == Resolved::kChild && r.el->role == AX::buttonRole) return {AXError::success, {AX::press}};
  if (r.kind == Resolved::kChild && r.el->isText()) return {AXError::success, {AX::confirm}};
  return {AXError::success, {}};
}

AXError SimMac::performAction(const AXElement& e, const std::string& action) {
  std::vector<std::function<void()>> after;
  {
    std::lock_guard l(s_->mutex);
    auto& s = *s_;
    if (auto f = axFault(s, "ax.action." + action, e.pid)) return *f;
    Resolved r = resolve(s, e);
    if (r.kind == Resolved::kNone) return AXError::invalidUIElement;
    if (r.kind == Resolved::kWindow && action == AX::raise) {
      WindowNumber n = r.win->number;
      r.app->keyWindow = n;
      s.raise(n);
      s.note("ax.raise", {{"window", n}});
    } else if (r.kind == Resolved::kChild && r.el->role == AX::buttonRole && action == AX::press) {
      if (!r.el->enabled) return AXError::cannotComplete;
      s.pressLocked(*r.win, *r.el, after);
    } else if (r.kind == Resolved::kChild && r.el->isText() && action == AX::confirm) {
      if (r.el->action == "unlock") s.unlockAttemptLocked(after);
      s.note("ax.confirm", {{"window", r.win->number}, {"element", r.el->id}});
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
  Resolved r = resolve(s, root);
  if (r.kind != Resolved::kApp && r.kind != Resolved::kSystemWide) return {AXError::illegalArgument, {}};
  for (auto* w : s.ordered()) {
    if (!s.onScreen(*w) || !w->bounds.contains(p)) continue;
    if (r.kind == Resolved::kApp && w->pid != root.pid) continue;
    if (s.locked && w->number != s.lockWindow && r.kind == Resolved::kSystemWide) continue;
    Point local{p.x - w->bounds.x, p.y - w->bounds.y};
    for (auto it = w->elements.rbegin(); it != w->elements.rend(); ++it)
      if (it->frame.contains(local)) return {AXError::success, childElement(*w, *it)};
    return {AXError::success, windowElement(*w)};
  }
  return {AXError::noValue, {}};
}

AXError SimMac::setMessagingTimeout(const AXElement& e, double seconds) {
  if (!(seconds >= 0)) return AXError::illegalArgument;
  std::lock_guard l(s_->mutex);
  if (e.pid != 0 && !s_->runningApp(e.pid)) return AXError::invalidUIElement;
  return AXError::success;
}

AXResult<Pid> SimMac::pid(const AXElement& e) {
  std::lock_guard l(s_->mutex);
  Resolved r = resolve(*s_, e);
  if (r.kind == Resolved::kNone) return {AXError::invalidUIElement, 0};
  return {AXError::success, e.pid};
}

WindowNumber SimMac::windowNumber(const AXElement& e) {
  std::lock_guard l(s_->mutex);
  Resolved r = resolve(*s_, e);
  if (r.kind != Resolved::kWindow) return 0;
  return r.win->number;
}

}  // namespace platform::sim
