// Accessibility over AT-SPI 2 (libatspi).
//
// libatspi keeps process-wide state that is not thread-safe, so every call into
// it runs under one timed lock, one for the process however many bindings it
// makes: a caller that cannot take it within its
// messaging time-out answers -25204 instead of queueing behind a hung app, and
// each D-Bus call is bounded by the same time-out (libatspi's method-call
// time-out, set before every call). Events come through a GLib main context
// of our own, also one for the process, iterated by one thread at a time that
// polls outside the lock and dispatches under it; the listener only copies
// what an event says and posts the observers' callbacks to the io_context.
//
// Element references: the application element is the app's AT-SPI
// application object, the system-wide element the desktop; every other object
// gets a per-process number from a table that holds a reference to it until
// the object is removed from its parent or its process goes away.
#include "platform/x11/AtspiAccessibility.h"

#include <atspi/atspi.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include <boost/asio/post.hpp>

#include "platform/x11/X11Windows.h"

namespace platform::x11 {

// ---- the role and action tables -------------------------------------------------------------

AXRoleNames axRoleFor(int atspiRole, int parentRole, bool multiLine) {
  // On the number itself: a role newer than this build's table, or any number
  // a peer sends, is no value of the enumeration.
  switch (atspiRole) {
    case ATSPI_ROLE_APPLICATION: return {AX::applicationRole};
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW: return {AX::windowRole, AX::standardWindowSubrole};
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
    case ATSPI_ROLE_COLOR_CHOOSER:
    case ATSPI_ROLE_FONT_CHOOSER: return {AX::windowRole, AX::dialogSubrole};
    case ATSPI_ROLE_PUSH_BUTTON: return {AX::buttonRole};
    case ATSPI_ROLE_TOGGLE_BUTTON: return {"AXCheckBox", "AXToggle"};
    case ATSPI_ROLE_CHECK_BOX: return {"AXCheckBox"};
    case ATSPI_ROLE_RADIO_BUTTON: return {"AXRadioButton"};
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_SPIN_BUTTON: return {AX::textFieldRole};
    // Qt's line edits and text edits both say "text"; only the state tells them apart.
    case ATSPI_ROLE_TEXT: return {multiLine ? AX::textAreaRole : AX::textFieldRole};
    case ATSPI_ROLE_PASSWORD_TEXT: return {AX::textFieldRole, AX::secureTextFieldSubrole};
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_EDITBAR: return {AX::textAreaRole};
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CAPTION:
    case ATSPI_ROLE_HEADING: return {AX::staticTextRole};
    case ATSPI_ROLE_MENU_BAR: return {AX::menuBarRole};
    case ATSPI_ROLE_POPUP_MENU: return {AX::menuRole};
    case ATSPI_ROLE_MENU:
      // GTK's menus are the items that open them; in a menu bar they are its items.
      return {parentRole == ATSPI_ROLE_MENU_BAR ? AX::menuBarItemRole : AX::menuItemRole};
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM:
      return {parentRole == ATSPI_ROLE_MENU_BAR ? AX::menuBarItemRole : AX::menuItemRole};
    case ATSPI_ROLE_SEPARATOR: return {AX::menuItemRole};
    case ATSPI_ROLE_COMBO_BOX: return {"AXComboBox"};
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX: return {AX::listRole};
    case ATSPI_ROLE_LIST_ITEM: return {AX::staticTextRole};
    case ATSPI_ROLE_TABLE: return {"AXTable"};
    case ATSPI_ROLE_TREE:
    case ATSPI_ROLE_TREE_TABLE: return {AX::outlineRole};
    case ATSPI_ROLE_TABLE_ROW:
    case ATSPI_ROLE_TREE_ITEM: return {AX::rowRole};
    case ATSPI_ROLE_TABLE_CELL: return {AX::cellRole};
    case ATSPI_ROLE_SCROLL_PANE: return {"AXScrollArea"};
    case ATSPI_ROLE_SCROLL_BAR: return {"AXScrollBar"};
    case ATSPI_ROLE_SLIDER: return {"AXSlider"};
    case ATSPI_ROLE_PROGRESS_BAR: return {"AXProgressIndicator"};
    case ATSPI_ROLE_PAGE_TAB_LIST: return {"AXTabGroup"};
    case ATSPI_ROLE_PAGE_TAB: return {"AXRadioButton", "AXTabButton"};
    case ATSPI_ROLE_TOOL_BAR: return {"AXToolbar"};
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON: return {AX::imageRole};
    case ATSPI_ROLE_LINK: return {"AXLink"};
    case ATSPI_ROLE_SPLIT_PANE: return {"AXSplitGroup"};
    case ATSPI_ROLE_DOCUMENT_WEB: return {AX::webAreaRole};
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_FORM:
    case ATSPI_ROLE_GROUPING:
    case ATSPI_ROLE_STATUS_BAR:
    case ATSPI_ROLE_OPTION_PANE:
    case ATSPI_ROLE_INTERNAL_FRAME:
    case ATSPI_ROLE_ROOT_PANE:
    case ATSPI_ROLE_LAYERED_PANE:
    case ATSPI_ROLE_VIEWPORT: return {AX::groupRole};
    default: return {};
  }
}

const char* axActionFor(const std::string& name) {
  std::string n;
  for (char c : name) n += char(std::tolower(static_cast<unsigned char>(c)));
  if (n == "press" || n == "click" || n == "activate" || n == "jump" || n == "toggle" || n == "open") return AX::press;
  if (n == "showmenu" || n == "show menu" || n == "menu" || n == "popup") return AX::showMenu;
  if (n == "confirm" || n == "ok" || n == "accept") return AX::confirm;
  if (n == "cancel" || n == "escape" || n == "dismiss") return AX::cancel;
  if (n == "raise") return AX::raise;
  return nullptr;
}

std::optional<AXShortcut> axShortcutFor(const std::string& binding) {
  // GTK gives "mnemonic;sequence;accelerator"; Qt the sequence alone.
  std::string keys = binding;
  if (auto semi = keys.rfind(';'); semi != std::string::npos) keys = keys.substr(semi + 1);
  while (!keys.empty() && keys.back() == ' ') keys.pop_back();
  if (keys.empty()) return std::nullopt;
  bool command = false, shift = false, option = false;
  std::string key;
  auto modifier = [&](std::string m) {
    for (auto& c : m) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (m == "control" || m == "ctrl" || m == "primary") command = true;
    else if (m == "shift") shift = true;
    else if (m == "alt" || m == "mod1" || m == "meta") option = true;
    else return false;
    return true;
  };
  if (keys.front() == '<') {
    std::size_t at = 0;
    while (at < keys.size() && keys[at] == '<') {
      const auto end = keys.find('>', at);
      if (end == std::string::npos) return std::nullopt;
      modifier(keys.substr(at + 1, end - at - 1));
      at = end + 1;
    }
    key = keys.substr(at);
  } else {
    std::size_t at = 0;
    while (true) {
      const auto plus = keys.find('+', at);
      if (plus == std::string::npos || plus + 1 >= keys.size() || !modifier(keys.substr(at, plus - at))) break;
      at = plus + 1;
    }
    key = keys.substr(at);
  }
  if (key.empty()) return std::nullopt;
  if (key.size() == 1) key[0] = char(std::toupper(static_cast<unsigned char>(key[0])));
  // The Mac's menu modifiers: 0 is Command alone; Shift 1, Option 2, no Command 8.
  // This desktop's Control stands for the Mac's Command.
  int64_t mods = (shift ? 1 : 0) | (option ? 2 : 0) | (command ? 0 : 8);
  return AXShortcut{key, mods};
}

namespace {

using Clock = std::chrono::steady_clock;

// ---- small RAII over GLib and libatspi ------------------------------------------------------

struct Obj {
  AtspiAccessible* p = nullptr;
  Obj() = default;
  explicit Obj(AtspiAccessible* a) : p(a) {}  // takes a reference
  Obj(Obj&& o) noexcept : p(o.p) { o.p = nullptr; }
  Obj& operator=(Obj&& o) noexcept {
    std::swap(p, o.p);
    return *this;
  }
  Obj(const Obj&) = delete;
  ~Obj() {
    if (p) g_object_unref(p);
  }
  explicit operator bool() const { return p != nullptr; }
};

// Whether the object implements an interface.
template <class T>
bool has(T* (*get)(AtspiAccessible*), AtspiAccessible* o) {
  T* i = get(o);
  if (i) g_object_unref(i);
  return i != nullptr;
}

Obj refd(AtspiAccessible* o) { return Obj(o ? static_cast<AtspiAccessible*>(g_object_ref(o)) : nullptr); }

template <class T>
struct Iface {
  T* p = nullptr;
  explicit Iface(T* x) : p(x) {}
  Iface(const Iface&) = delete;
  ~Iface() {
    if (p) g_object_unref(p);
  }
  explicit operator bool() const { return p != nullptr; }
};

struct Err {
  GError* e = nullptr;
  ~Err() { g_clear_error(&e); }
  GError** operator&() { return &e; }
  explicit operator bool() const { return e != nullptr; }
  std::string message() const { return e && e->message ? e->message : ""; }
};

std::string take(gchar* s) {
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

bool alive(Pid pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// What a failed call means: the process is gone, the app did not answer in
// time, or the object does not do what was asked.
AXError failureOf(const Err& err, Pid pid) {
  if (pid > 0 && !alive(pid)) return AXError::invalidUIElement;
  const std::string m = err.message();
  if (m.find("reply") != std::string::npos || m.find("imeout") != std::string::npos ||
      m.find("timed out") != std::string::npos)
    return AXError::cannotComplete;
  if (m.find("nknown object") != std::string::npos || m.find("ServiceUnknown") != std::string::npos ||
      m.find("not provided") != std::string::npos || m.find("disconnected") != std::string::npos)
    return AXError::invalidUIElement;
  return AXError::cannotComplete;
}

bool isWindowRole(AtspiRole r) {
  return r == ATSPI_ROLE_FRAME || r == ATSPI_ROLE_WINDOW || r == ATSPI_ROLE_DIALOG || r == ATSPI_ROLE_ALERT ||
         r == ATSPI_ROLE_FILE_CHOOSER || r == ATSPI_ROLE_COLOR_CHOOSER || r == ATSPI_ROLE_FONT_CHOOSER;
}
bool isTextRole(AtspiRole r) {
  return r == ATSPI_ROLE_ENTRY || r == ATSPI_ROLE_PASSWORD_TEXT || r == ATSPI_ROLE_TEXT ||
         r == ATSPI_ROLE_DOCUMENT_TEXT || r == ATSPI_ROLE_PARAGRAPH || r == ATSPI_ROLE_SPIN_BUTTON ||
         r == ATSPI_ROLE_EDITBAR;
}
bool isMenuRole(AtspiRole r) { return r == ATSPI_ROLE_POPUP_MENU || r == ATSPI_ROLE_MENU; }

// The deepest a walk up (to the window) or down (to the element at a point) goes.
constexpr int maxDepth = 128;
// The most elements the search for a focused element reads when no focus
// notice told it.
constexpr int maxFocusSearch = 4000;

class AtspiAX;

// ---- observers --------------------------------------------------------------------------------

struct ObserverState {
  Pid pid = 0;
  AXObserverCallback callback;
  std::mutex m;
  bool released = false;
  std::set<std::pair<AXElement, std::string>> registered;
};

class AtspiObserver : public AXObserver {
 public:
  AtspiObserver(std::weak_ptr<AtspiAX> owner, std::shared_ptr<ObserverState> s)
      : owner_(std::move(owner)), s_(std::move(s)) {}
  ~AtspiObserver() override { release(); }
  AXError addNotification(const AXElement& element, const std::string& notification) override;
  AXError removeNotification(const AXElement& element, const std::string& notification) override {
    std::lock_guard l(s_->m);
    if (s_->released) return AXError::invalidUIElementObserver;
    return s_->registered.erase({element, notification}) ? AXError::success : AXError::notificationNotRegistered;
  }
  void release() override {
    std::lock_guard l(s_->m);
    s_->released = true;
    s_->registered.clear();
  }

 private:
  std::weak_ptr<AtspiAX> owner_;
  std::shared_ptr<ObserverState> s_;
};

// ---- the binding ------------------------------------------------------------------------------

class AtspiAX : public Accessibility, public std::enable_shared_from_this<AtspiAX> {
 public:
  AtspiAX(boost::asio::any_io_executor ex, std::shared_ptr<X11Windows> windows, AtspiOptions options)
      : ex_(std::move(ex)), windows_(std::move(windows)), options_(std::move(options)) {}

  ~AtspiAX() override {
    stop_ = true;
    if (ctx_) g_main_context_wakeup(ctx_);
    if (loop_.joinable()) loop_.join();
    std::lock_guard l(m_);
    for (auto& [listener, type] : listeners_) {
      atspi_event_listener_deregister(listener, type, nullptr);
      g_object_unref(listener);
    }
    for (auto& [pid, proc] : procs_) dropObjects(proc);
    procs_.clear();
    if (desktop_) g_object_unref(desktop_);
    // libatspi's connection stays: it cannot be opened twice in a process.
  }

  // Connects and checks that the registry answers.
  bool start(std::string* why) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") && !std::getenv("AT_SPI_BUS_ADDRESS")) {
      if (why) *why = "no session bus";
      return false;
    }
    std::lock_guard l(m_);
    static std::once_flag once;
    static int initialized = 2;
    std::call_once(once, [] { initialized = atspi_init(); });
    if (initialized > 1) {
      if (why) *why = "the accessibility bus does not answer";
      return false;
    }
    ctx_ = sharedContext();
    atspi_set_main_context(ctx_);
    setTimeout(std::min(options_.defaultTimeout, 3.0));
    desktop_ = atspi_get_desktop(0);
    Err err;
    if (!desktop_ || (atspi_accessible_get_child_count(desktop_, &err), err)) {
      if (why) *why = "the accessibility registry does not answer" + (err ? ": " + err.message() : std::string());
      return false;
    }
    for (const char* type :
         {"object:state-changed:focused", "object:state-changed:showing", "object:state-changed:defunct",
          "window:create", "window:destroy", "window:activate", "object:bounds-changed", "object:children-changed",
          "object:text-changed", "object:text-caret-moved", "object:value-changed",
          "object:property-change:accessible-name"}) {
      auto* listener = atspi_event_listener_new(&AtspiAX::onEventThunk, this, nullptr);
      atspi_event_listener_register(listener, type, nullptr);
      listeners_.emplace_back(listener, type);
    }
    loop_ = std::thread([this] { eventLoop(); });
    return true;
  }

  // ---- Accessibility ----

  bool isProcessTrusted() override { return true; }
  AXElement applicationElement(Pid pid) override { return {pid, 0}; }
  AXElement systemWideElement() override { return {0, 0}; }

  AXResult<AXValue> copyAttributeValue(const AXElement& e, const std::string& a) override {
    return call<AXValue>(e, [&](AtspiAccessible* o, AtspiRole role) { return attribute(e, o, role, a); });
  }

  AXResult<std::vector<std::string>> copyAttributeNames(const AXElement& e) override {
    return call<std::vector<std::string>>(e, [&](AtspiAccessible* o, AtspiRole role) {
      return AXResult<std::vector<std::string>>{AXError::success, names(e, o, role)};
    });
  }

  AXResult<bool> isAttributeSettable(const AXElement& e, const std::string& a) override {
    return call<bool>(e, [&](AtspiAccessible* o, AtspiRole role) {
      return AXResult<bool>{AXError::success, settable(e, o, role, a)};
    });
  }

  AXError setAttributeValue(const AXElement& e, const std::string& a, const AXValue& v) override {
    return call<bool>(e, [&](AtspiAccessible* o, AtspiRole role) {
             return AXResult<bool>{set(e, o, role, a, v), true};
           }).error;
  }

  AXResult<AXValue> copyParameterizedAttributeValue(const AXElement& e, const std::string& a,
                                                    const AXValue& parameter) override {
    return call<AXValue>(e, [&](AtspiAccessible* o, AtspiRole role) { return parameterized(e, o, role, a, parameter); });
  }

  AXResult<std::vector<std::string>> copyActionNames(const AXElement& e) override {
    return call<std::vector<std::string>>(e, [&](AtspiAccessible* o, AtspiRole role) {
      std::vector<std::string> out;
      if (isWindowRole(role)) out.push_back(AX::raise);
      for (auto& [name, index] : actions(o)) {
        (void)index;
        if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
      }
      return AXResult<std::vector<std::string>>{AXError::success, std::move(out)};
    });
  }

  AXError performAction(const AXElement& e, const std::string& action) override {
    return call<bool>(e, [&](AtspiAccessible* o, AtspiRole role) {
             if (action == AX::raise && isWindowRole(role)) {
               const WindowNumber n = windowNumberOf(e, o);
               return AXResult<bool>{n && windows_->activate(n) ? AXError::success : AXError::cannotComplete, true};
             }
             for (auto& [name, index] : actions(o)) {
               if (name != action) continue;
               Iface<AtspiAction> act(atspi_accessible_get_action_iface(o));
               Err err;
               if (!act) break;
               const bool done = atspi_action_do_action(act.p, index, &err);
               if (err) return AXResult<bool>{failureOf(err, e.pid), false};
               return AXResult<bool>{done ? AXError::success : AXError::cannotComplete, done};
             }
             return AXResult<bool>{AXError::actionUnsupported, false};
           }).error;
  }

  AXResult<AXElement> copyElementAtPosition(const AXElement& root, Point p) override {
    Pid pid = root.pid;
    if (pid == 0) {
      // The system-wide element: the app of the frontmost window under the point.
      for (const auto& w : windows_->list())
        if (w.onScreen && w.bounds.contains(p)) {
          pid = w.pid;
          break;
        }
      if (pid == 0) return {AXError::noValue, {}};
    }
    const AXElement app{pid, 0};
    return call<AXElement>(app, [&](AtspiAccessible* o, AtspiRole) -> AXResult<AXElement> {
      Err err;
      const int n = atspi_accessible_get_child_count(o, &err);
      if (err) return {failureOf(err, pid), {}};
      for (int i = 0; i < n; ++i) {
        Obj win(atspi_accessible_get_child_at_index(o, i, nullptr));
        if (!win) continue;
        if (!stateHas(win.p, ATSPI_STATE_SHOWING)) continue;
        Obj at = deepestAt(win.p, p);
        if (at) return {AXError::success, intern(pid, at.p)};
      }
      return {AXError::noValue, {}};
    });
  }

  AXError setMessagingTimeout(const AXElement& e, double seconds) override {
    if (seconds < 0 || !std::isfinite(seconds)) return AXError::illegalArgument;
    std::lock_guard l(timeoutsMutex_);
    if (seconds == 0)
      timeouts_.erase(e);
    else
      timeouts_[e] = seconds;
    return AXError::success;
  }

  AXResult<std::shared_ptr<AXObserver>> createObserver(Pid pid, AXObserverCallback callback) override {
    if (!alive(pid)) return {AXError::invalidUIElement, {}};
    auto s = std::make_shared<ObserverState>();
    s->pid = pid;
    s->callback = std::move(callback);
    {
      std::lock_guard l(observersMutex_);
      std::erase_if(observers_, [](const std::weak_ptr<ObserverState>& w) { return w.expired(); });
      observers_.push_back(s);
    }
    return {AXError::success, std::make_shared<AtspiObserver>(weak_from_this(), s)};
  }

  AXResult<Pid> pid(const AXElement& e) override {
    if (e.pid == 0 && e.id == 0) return {AXError::success, 0};
    // An application element names its process whether or not it publishes a tree.
    if (e.id == 0) return alive(e.pid) ? AXResult<Pid>{AXError::success, e.pid} : AXResult<Pid>{AXError::invalidUIElement, 0};
    auto r = call<bool>(e, [](AtspiAccessible*, AtspiRole) { return AXResult<bool>{AXError::success, true}; });
    return {r.error, r.ok() ? e.pid : 0};
  }

  WindowNumber windowNumber(const AXElement& e) override {
    WindowNumber n = 0;
    call<bool>(e, [&](AtspiAccessible* o, AtspiRole role) {
      if (isWindowRole(role)) n = windowNumberOf(e, o);
      return AXResult<bool>{AXError::success, true};
    });
    return n;
  }

  // Whether the element is still known (for the observers' registrations).
  bool known(const AXElement& e) {
    return call<bool>(e, [](AtspiAccessible*, AtspiRole) { return AXResult<bool>{AXError::success, true}; }).ok();
  }

 private:
  struct Proc {
    AtspiAccessible* app = nullptr;  // referenced
    std::unordered_map<uint64_t, AtspiAccessible*> byId;
    std::unordered_map<AtspiAccessible*, uint64_t> byObj;
    uint64_t next = 1;
    AtspiAccessible* focused = nullptr;  // the last focus notice's element (held by byObj)
    std::map<uint64_t, Rect> bounds;     // the windows' last frames, for moved/resized
    std::vector<uint64_t> openMenus;     // popup menus shown and not hidden since
  };

  static GMainContext* sharedContext() {
    static GMainContext* ctx = g_main_context_new();
    return ctx;
  }
  static std::timed_mutex& sharedLock() {
    static std::timed_mutex m;
    return m;
  }

  double timeoutFor(const AXElement& e) {
    std::lock_guard l(timeoutsMutex_);
    if (auto it = timeouts_.find(e); it != timeouts_.end()) return it->second;
    if (auto it = timeouts_.find(AXElement{e.pid, 0}); it != timeouts_.end()) return it->second;
    if (auto it = timeouts_.find(AXElement{0, 0}); it != timeouts_.end()) return it->second;
    return options_.defaultTimeout;
  }
  static void setTimeout(double seconds) {
    const int ms = std::max(1, int(std::lround(seconds * 1000)));
    atspi_set_timeout(ms, ms);
  }

  // Runs `fn` under the lock on the resolved object, within the element's time-out.
  template <class T, class Fn>
  AXResult<T> call(const AXElement& e, Fn&& fn) {
    const double limit = timeoutFor(e);
    std::unique_lock l(m_, std::defer_lock);
    if (!l.try_lock_for(std::chrono::duration<double>(limit))) return {AXError::cannotComplete, {}};
    setTimeout(limit);
    AtspiRole role = ATSPI_ROLE_INVALID;
    AXError why = AXError::invalidUIElement;
    AtspiAccessible* o = resolve(e, &role, &why);
    if (!o) return {why, {}};
    return fn(o, role);
  }

  // The object an element names, and its role; nothing (and why) when it is gone.
  AtspiAccessible* resolve(const AXElement& e, AtspiRole* role, AXError* why) {
    if (e.pid == 0 && e.id == 0) {
      *role = ATSPI_ROLE_DESKTOP_FRAME;
      return desktop_;
    }
    if (!alive(e.pid)) {
      if (auto it = procs_.find(e.pid); it != procs_.end()) {
        dropObjects(it->second);
        procs_.erase(it);
      }
      *why = AXError::invalidUIElement;
      return nullptr;
    }
    AtspiAccessible* o = nullptr;
    if (e.id == 0) {
      o = appOf(e.pid, why);
    } else if (auto it = procs_.find(e.pid); it != procs_.end()) {
      if (auto f = it->second.byId.find(e.id); f != it->second.byId.end()) o = f->second;
    }
    if (!o) return nullptr;
    Err err;
    *role = atspi_accessible_get_role(o, &err);
    if (err) {
      *why = failureOf(err, e.pid);
      return nullptr;
    }
    return o;
  }

  // The application object of a process: a child of the desktop.
  AtspiAccessible* appOf(Pid pid, AXError* why) {
    auto& proc = procs_[pid];
    if (proc.app) return proc.app;
    Err err;
    const int n = atspi_accessible_get_child_count(desktop_, &err);
    if (err) {
      *why = AXError::cannotComplete;
      return nullptr;
    }
    for (int i = 0; i < n; ++i) {
      AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop_, i, nullptr);
      if (!app) continue;
      Err perr;
      const guint p = atspi_accessible_get_process_id(app, &perr);
      if (!perr && Pid(p) == pid) {
        proc.app = app;
        return app;
      }
      g_object_unref(app);
    }
    // An app that publishes no tree: as a Mac app that answers nothing.
    procs_.erase(pid);
    *why = AXError::cannotComplete;
    return nullptr;
  }

  AXElement intern(Pid pid, AtspiAccessible* o) {
    if (!o) return {};
    if (o == desktop_) return {0, 0};
    auto& proc = procs_[pid];
    if (o == proc.app) return {pid, 0};
    if (!proc.app && roleOf(o) == ATSPI_ROLE_APPLICATION) {
      proc.app = static_cast<AtspiAccessible*>(g_object_ref(o));
      return {pid, 0};
    }
    if (auto it = proc.byObj.find(o); it != proc.byObj.end()) return {pid, it->second};
    const uint64_t id = proc.next++;
    g_object_ref(o);
    proc.byId[id] = o;
    proc.byObj[o] = id;
    return {pid, id};
  }

  void forget(const AXElement& e) {
    auto it = procs_.find(e.pid);
    if (it == procs_.end()) return;
    auto f = it->second.byId.find(e.id);
    if (f == it->second.byId.end()) return;
    if (it->second.focused == f->second) it->second.focused = nullptr;
    it->second.byObj.erase(f->second);
    g_object_unref(f->second);
    it->second.byId.erase(f);
  }

  static void dropObjects(Proc& proc) {
    for (auto& [id, o] : proc.byId) g_object_unref(o);
    proc.byId.clear();
    proc.byObj.clear();
    proc.focused = nullptr;
    proc.openMenus.clear();
    if (proc.app) g_object_unref(proc.app);
    proc.app = nullptr;
  }

  static bool stateHas(AtspiAccessible* o, AtspiStateType s) {
    AtspiStateSet* set = atspi_accessible_get_state_set(o);
    if (!set) return false;
    const bool has = atspi_state_set_contains(set, s);
    g_object_unref(set);
    return has;
  }

  static AtspiRole roleOf(AtspiAccessible* o) { return atspi_accessible_get_role(o, nullptr); }

  AtspiRole parentRole(AtspiAccessible* o) {
    Obj parent(atspi_accessible_get_parent(o, nullptr));
    return parent ? roleOf(parent.p) : ATSPI_ROLE_INVALID;
  }

  static std::optional<Rect> extents(AtspiAccessible* o) {
    Iface<AtspiComponent> c(atspi_accessible_get_component_iface(o));
    if (!c) return std::nullopt;
    AtspiRect* r = atspi_component_get_extents(c.p, ATSPI_COORD_TYPE_SCREEN, nullptr);
    if (!r) return std::nullopt;
    Rect out{double(r->x), double(r->y), double(r->width), double(r->height)};
    g_free(r);
    return out;
  }

  std::vector<AXElement> children(Pid pid, AtspiAccessible* o) {
    std::vector<AXElement> out;
    const int n = atspi_accessible_get_child_count(o, nullptr);
    out.reserve(std::max(0, n));
    for (int i = 0; i < n; ++i) {
      Obj c(atspi_accessible_get_child_at_index(o, i, nullptr));
      if (c) out.push_back(intern(pid, c.p));
    }
    return out;
  }

  // The window an element sits in (itself for a window).
  Obj windowOf(AtspiAccessible* o) {
    Obj at = refd(o);
    for (int depth = 0; at && depth < maxDepth; ++depth) {
      const AtspiRole r = roleOf(at.p);
      if (isWindowRole(r)) return at;
      if (r == ATSPI_ROLE_APPLICATION || r == ATSPI_ROLE_DESKTOP_FRAME) break;
      at = Obj(atspi_accessible_get_parent(at.p, nullptr));
    }
    return Obj();
  }

  // The X window of a window element: the app's windows by title, then by frame.
  WindowNumber windowNumberOf(const AXElement& e, AtspiAccessible* o) {
    const std::string title = take(atspi_accessible_get_name(o, nullptr));
    const auto where = extents(o);
    WindowNumber best = 0;
    double bestDistance = 1e18;
    for (const auto& w : windows_->list()) {
      if (w.pid != e.pid) continue;
      double d = w.title == title ? 0 : 1e9;
      if (where) d += std::abs(w.bounds.x - where->x) + std::abs(w.bounds.y - where->y) +
                      std::abs(w.bounds.width - where->width) + std::abs(w.bounds.height - where->height);
      if (d < bestDistance) {
        bestDistance = d;
        best = w.client;
      }
    }
    return best;
  }

  std::optional<Rect> windowFrame(const AXElement& e, AtspiAccessible* o) {
    if (const WindowNumber n = windowNumberOf(e, o))
      if (auto w = windows_->window(n)) return w->bounds;
    return extents(o);
  }

  // The popup menus of the app that still show, wherever the toolkit put them in its tree.
  std::vector<AXElement> openMenusOf(Pid pid) {
    std::vector<AXElement> out;
    auto it = procs_.find(pid);
    if (it == procs_.end()) return out;
    auto& proc = it->second;
    std::erase_if(proc.openMenus, [&](uint64_t id) {
      auto f = proc.byId.find(id);
      return f == proc.byId.end() || !stateHas(f->second, ATSPI_STATE_SHOWING);
    });
    for (uint64_t id : proc.openMenus) out.push_back({pid, id});
    return out;
  }

  // The app's windows: its children that are windows.
  std::vector<AXElement> windowsOf(Pid pid, AtspiAccessible* app) {
    std::vector<AXElement> out;
    const int n = atspi_accessible_get_child_count(app, nullptr);
    for (int i = 0; i < n; ++i) {
      Obj c(atspi_accessible_get_child_at_index(app, i, nullptr));
      if (c && isWindowRole(roleOf(c.p))) out.push_back(intern(pid, c.p));
    }
    return out;
  }

  // The active window of an app, else its first showing one.
  Obj activeWindowOf(AtspiAccessible* app) {
    Obj first;
    const int n = atspi_accessible_get_child_count(app, nullptr);
    for (int i = 0; i < n; ++i) {
      Obj c(atspi_accessible_get_child_at_index(app, i, nullptr));
      if (!c || !isWindowRole(roleOf(c.p))) continue;
      if (stateHas(c.p, ATSPI_STATE_ACTIVE)) return c;
      if (!first && stateHas(c.p, ATSPI_STATE_SHOWING)) first = std::move(c);
    }
    return first;
  }

  // A child of `o` (breadth first, bounded) with `role`.
  Obj findRole(AtspiAccessible* o, AtspiRole role, int budget) {
    std::vector<Obj> level;
    level.push_back(refd(o));
    for (int depth = 0; !level.empty() && depth < 6 && budget > 0; ++depth) {
      std::vector<Obj> next;
      for (auto& at : level) {
        const int n = atspi_accessible_get_child_count(at.p, nullptr);
        for (int i = 0; i < n && budget-- > 0; ++i) {
          Obj c(atspi_accessible_get_child_at_index(at.p, i, nullptr));
          if (!c) continue;
          if (roleOf(c.p) == role) return c;
          next.push_back(std::move(c));
        }
      }
      level = std::move(next);
    }
    return Obj();
  }

  // The app's focused element: the last focus notice while it still holds
  // the focus, else a bounded search of the active window.
  std::optional<AXElement> focusedIn(Pid pid, AtspiAccessible* app) {
    auto& proc = procs_[pid];
    if (proc.focused && stateHas(proc.focused, ATSPI_STATE_FOCUSED)) return intern(pid, proc.focused);
    Obj win = activeWindowOf(app);
    if (!win) return std::nullopt;
    std::vector<Obj> stack;
    stack.push_back(std::move(win));
    int budget = maxFocusSearch;
    while (!stack.empty() && budget-- > 0) {
      Obj at = std::move(stack.back());
      stack.pop_back();
      AtspiStateSet* set = atspi_accessible_get_state_set(at.p);
      const bool focused = set && atspi_state_set_contains(set, ATSPI_STATE_FOCUSED);
      const bool showing = !set || atspi_state_set_contains(set, ATSPI_STATE_SHOWING);
      if (set) g_object_unref(set);
      if (focused) return intern(pid, at.p);
      if (!showing) continue;
      const int n = atspi_accessible_get_child_count(at.p, nullptr);
      for (int i = n - 1; i >= 0; --i)
        if (auto* c = atspi_accessible_get_child_at_index(at.p, i, nullptr)) stack.emplace_back(c);
    }
    return std::nullopt;
  }

  // A dialog of an app that shows no window of its own besides (zenity, a
  // helper's password question): the desktop's counterpart of a Mac system
  // dialog, which the prompt watch offers as a card.
  bool standsAlone(AtspiAccessible* dialog) {
    Obj app(atspi_accessible_get_parent(dialog, nullptr));
    if (!app || roleOf(app.p) != ATSPI_ROLE_APPLICATION) return false;
    const int n = atspi_accessible_get_child_count(app.p, nullptr);
    for (int i = 0; i < n; ++i) {
      Obj c(atspi_accessible_get_child_at_index(app.p, i, nullptr));
      if (!c || c.p == dialog) continue;
      const AtspiRole r = roleOf(c.p);
      if ((r == ATSPI_ROLE_FRAME || r == ATSPI_ROLE_WINDOW) && stateHas(c.p, ATSPI_STATE_SHOWING)) return false;
    }
    return true;
  }

  Pid frontPid() {
    const WindowNumber active = windows_->active();
    return active ? windows_->pidOf(active) : 0;
  }

  // The deepest showing element under a screen point, walked down from `o`.
  Obj deepestAt(AtspiAccessible* o, Point p) {
    auto box = extents(o);
    if (!box || !box->contains(p)) return Obj();
    Obj at = refd(o);
    for (int depth = 0; depth < maxDepth; ++depth) {
      Iface<AtspiComponent> c(atspi_accessible_get_component_iface(at.p));
      if (!c) break;
      AtspiAccessible* inner =
          atspi_component_get_accessible_at_point(c.p, gint(std::floor(p.x)), gint(std::floor(p.y)),
                                                  ATSPI_COORD_TYPE_SCREEN, nullptr);
      if (!inner || inner == at.p) {
        if (inner) g_object_unref(inner);
        break;
      }
      at = Obj(inner);
    }
    return at;
  }

  // A menu item's shortcut: its first action's key binding.
  static std::optional<AXShortcut> shortcutOf(AtspiAccessible* o) {
    Iface<AtspiAction> act(atspi_accessible_get_action_iface(o));
    if (!act || atspi_action_get_n_actions(act.p, nullptr) < 1) return std::nullopt;
    return axShortcutFor(take(atspi_action_get_key_binding(act.p, 0, nullptr)));
  }

  // The element's actions by their AX names (raw names where no AX name fits).
  std::vector<std::pair<std::string, int>> actions(AtspiAccessible* o) {
    std::vector<std::pair<std::string, int>> out;
    Iface<AtspiAction> act(atspi_accessible_get_action_iface(o));
    if (!act) return out;
    const int n = atspi_action_get_n_actions(act.p, nullptr);
    for (int i = 0; i < n; ++i) {
      const std::string raw = take(atspi_action_get_action_name(act.p, i, nullptr));
      if (raw.empty()) continue;
      const char* ax = axActionFor(raw);
      out.emplace_back(ax ? ax : raw, i);
    }
    return out;
  }

  // ---- attributes ----

  static AXResult<AXValue> val(AXValue v) { return {AXError::success, std::move(v)}; }
  static AXResult<AXValue> noValue() { return {AXError::noValue, {}}; }
  static AXResult<AXValue> unsupported() { return {AXError::attributeUnsupported, {}}; }
  static AXResult<AXValue> textOrNone(std::string s) { return s.empty() ? noValue() : val(std::move(s)); }

  AXResult<AXValue> attribute(const AXElement& e, AtspiAccessible* o, AtspiRole role, const std::string& a) {
    if (e.pid == 0 && e.id == 0) {
      if (a == AX::role) return val(std::string("AXSystemWide"));
      const Pid front = frontPid();
      if (a == AX::focusedApplication) return front ? val(AXElement{front, 0}) : noValue();
      if (a == AX::focusedUIElement) {
        AXError why{};
        AtspiAccessible* app = front && alive(front) ? appOf(front, &why) : nullptr;
        auto f = app ? focusedIn(front, app) : std::nullopt;
        return f ? val(*f) : noValue();
      }
      return unsupported();
    }
    if (e.id == 0) {  // the application
      if (a == AX::role) return val(std::string(AX::applicationRole));
      if (a == AX::title) return textOrNone(take(atspi_accessible_get_name(o, nullptr)));
      if (a == AX::windows) return val(windowsOf(e.pid, o));
      if (a == AX::children) {
        auto out = children(e.pid, o);
        for (const auto& menu : openMenusOf(e.pid))
          if (std::find(out.begin(), out.end(), menu) == out.end()) out.push_back(menu);
        return val(std::move(out));
      }
      if (a == AX::mainWindow || a == AX::focusedWindow) {
        Obj w = activeWindowOf(o);
        return w ? val(intern(e.pid, w.p)) : noValue();
      }
      if (a == AX::focusedUIElement) {
        auto f = focusedIn(e.pid, o);
        return f ? val(*f) : noValue();
      }
      if (a == AX::frontmost) return val(frontPid() == e.pid);
      if (a == AX::hidden) return val(false);
      if (a == AX::menuBar) {
        Obj w = activeWindowOf(o);
        Obj bar = w ? findRole(w.p, ATSPI_ROLE_MENU_BAR, 400) : Obj();
        return bar ? val(intern(e.pid, bar.p)) : noValue();
      }
      if (a == AX::manualAccessibility || a == AX::enhancedUserInterface) return noValue();
      return unsupported();
    }
    const bool secure = role == ATSPI_ROLE_PASSWORD_TEXT;
    if (a == AX::role || a == AX::subrole) {
      const bool multiLine = role == ATSPI_ROLE_TEXT && stateHas(o, ATSPI_STATE_MULTI_LINE);
      // Only a menu's items depend on their parent: the rest is not asked for it.
      const bool menuItem = role == ATSPI_ROLE_MENU || role == ATSPI_ROLE_MENU_ITEM ||
                            role == ATSPI_ROLE_CHECK_MENU_ITEM || role == ATSPI_ROLE_RADIO_MENU_ITEM ||
                            role == ATSPI_ROLE_TEAROFF_MENU_ITEM;
      const AXRoleNames names = axRoleFor(role, menuItem ? parentRole(o) : -1, multiLine);
      if (a == AX::role) return val(std::string(names.role));
      if (!names.subrole) return noValue();
      if (names.subrole == std::string_view(AX::dialogSubrole) && standsAlone(o))
        return val(std::string(AX::systemDialogSubrole));
      return val(std::string(names.subrole));
    }
    if (a == AX::title) {
      if (isTextRole(role)) return noValue();  // a field's name is its description
      return textOrNone(take(atspi_accessible_get_name(o, nullptr)));
    }
    if (a == AX::description) {
      // A field's name is what the Mac calls its description; Qt gives the
      // placeholder as the AT-SPI description.
      if (isTextRole(role))
        if (std::string name = take(atspi_accessible_get_name(o, nullptr)); !name.empty()) return val(std::move(name));
      return textOrNone(take(atspi_accessible_get_description(o, nullptr)));
    }
    if (a == AX::menuItemCmdChar || a == AX::menuItemCmdModifiers || a == AX::menuItemCmdVirtualKey ||
        a == AX::menuItemMarkChar) {
      const AXRoleNames names = axRoleFor(role, -1);
      if (names.role != std::string_view(AX::menuItemRole)) return unsupported();
      if (a == AX::menuItemMarkChar) return stateHas(o, ATSPI_STATE_CHECKED) ? val(std::string("\u2713")) : noValue();
      if (a == AX::menuItemCmdVirtualKey) return noValue();
      auto shortcut = shortcutOf(o);
      if (!shortcut) return noValue();
      if (a == AX::menuItemCmdChar) return val(shortcut->character);
      return val(shortcut->modifiers);
    }
    if (a == AX::placeholderValue) {
      if (!isTextRole(role)) return unsupported();
      if (GHashTable* attributes = atspi_accessible_get_attributes(o, nullptr)) {
        const char* hint = static_cast<const char*>(g_hash_table_lookup(attributes, "placeholder-text"));
        std::string out = hint ? hint : "";
        g_hash_table_unref(attributes);
        if (!out.empty()) return val(std::move(out));
      }
      const std::string name = take(atspi_accessible_get_name(o, nullptr));
      std::string d = take(atspi_accessible_get_description(o, nullptr));
      return d != name ? textOrNone(std::move(d)) : noValue();
    }
    if (a == AX::help) return noValue();
    if (a == AX::identifier) return textOrNone(take(atspi_accessible_get_accessible_id(o, nullptr)));
    if (a == AX::position || a == AX::size || a == AX::frame) {
      auto r = isWindowRole(role) ? windowFrame(e, o) : extents(o);
      if (!r) return unsupported();
      if (a == AX::position) return val(r->origin());
      if (a == AX::size) return val(r->size());
      return val(*r);
    }
    if (a == AX::enabled) return val(stateHas(o, ATSPI_STATE_ENABLED) || stateHas(o, ATSPI_STATE_SENSITIVE));
    if (a == AX::focused) {
      if (isWindowRole(role)) return val(stateHas(o, ATSPI_STATE_ACTIVE));
      return val(stateHas(o, ATSPI_STATE_FOCUSED));
    }
    if (a == AX::main) return isWindowRole(role) ? val(stateHas(o, ATSPI_STATE_ACTIVE)) : unsupported();
    if (a == AX::minimized) return isWindowRole(role) ? val(stateHas(o, ATSPI_STATE_ICONIFIED)) : unsupported();
    if (a == AX::children) return val(children(e.pid, o));
    if (a == AX::parent) {
      Obj p(atspi_accessible_get_parent(o, nullptr));
      if (!p) return noValue();
      return val(intern(e.pid, p.p));
    }
    if (a == AX::window) {
      Obj w = windowOf(o);
      return w ? val(intern(e.pid, w.p)) : noValue();
    }
    if (isWindowRole(role) && (a == AX::closeButton || a == AX::minimizeButton || a == AX::zoomButton ||
                               a == AX::fullScreenButton))
      return noValue();  // the window manager draws them, outside the app's tree
    if (a == AX::value) {
      if (secure) return noValue();
      if (role == ATSPI_ROLE_CHECK_BOX || role == ATSPI_ROLE_TOGGLE_BUTTON || role == ATSPI_ROLE_RADIO_BUTTON ||
          role == ATSPI_ROLE_CHECK_MENU_ITEM || role == ATSPI_ROLE_RADIO_MENU_ITEM)
        return val(int64_t(stateHas(o, ATSPI_STATE_CHECKED) ? 1 : 0));
      if (Iface<AtspiText> t(atspi_accessible_get_text_iface(o)); t) {
        Err err;
        std::string s = take(atspi_text_get_text(t.p, 0, -1, &err));
        if (err) return {failureOf(err, e.pid), {}};
        return val(std::move(s));
      }
      if (Iface<AtspiValue> v(atspi_accessible_get_value_iface(o)); v) {
        Err err;
        const double d = atspi_value_get_current_value(v.p, &err);
        if (err) return {failureOf(err, e.pid), {}};
        return val(d);
      }
      // A label without a text interface says its text as its name.
      if (role == ATSPI_ROLE_COMBO_BOX || role == ATSPI_ROLE_LABEL || role == ATSPI_ROLE_STATIC)
        return textOrNone(take(atspi_accessible_get_name(o, nullptr)));
      return unsupported();
    }
    if (a == AX::selectedTextRange || a == AX::numberOfCharacters || a == AX::selectedText) {
      Iface<AtspiText> t(atspi_accessible_get_text_iface(o));
      if (!t) return unsupported();
      if (secure && a != AX::selectedTextRange) return noValue();
      Err err;
      if (a == AX::numberOfCharacters) {
        const int n = atspi_text_get_character_count(t.p, &err);
        if (err) return {failureOf(err, e.pid), {}};
        return val(int64_t(n));
      }
      int64_t start = atspi_text_get_caret_offset(t.p, &err), end = start;
      if (err) return {failureOf(err, e.pid), {}};
      if (atspi_text_get_n_selections(t.p, nullptr) > 0) {
        if (AtspiRange* r = atspi_text_get_selection(t.p, 0, nullptr)) {
          if (r->end_offset > r->start_offset) {
            start = r->start_offset;
            end = r->end_offset;
          }
          g_free(r);
        }
      }
      if (a == AX::selectedTextRange) return val(AXRange{start, end - start});
      return val(take(atspi_text_get_text(t.p, gint(start), gint(end), nullptr)));
    }
    return unsupported();
  }

  std::vector<std::string> names(const AXElement& e, AtspiAccessible* o, AtspiRole role) {
    if (e.pid == 0 && e.id == 0) return {AX::role, AX::focusedApplication, AX::focusedUIElement};
    if (e.id == 0)
      return {AX::role,     AX::title,  AX::windows, AX::mainWindow, AX::focusedWindow, AX::focusedUIElement,
              AX::frontmost, AX::hidden, AX::menuBar, AX::children};
    std::vector<std::string> n{AX::role, AX::subrole, AX::title, AX::description, AX::identifier, AX::enabled,
                               AX::focused, AX::parent, AX::children, AX::window};
    if (has(atspi_accessible_get_component_iface, o)) n.insert(n.end(), {AX::position, AX::size, AX::frame});
    if (isWindowRole(role)) n.insert(n.end(), {AX::main, AX::minimized});
    const bool text = has(atspi_accessible_get_text_iface, o);
    if (text || has(atspi_accessible_get_value_iface, o) || role == ATSPI_ROLE_CHECK_BOX) n.push_back(AX::value);
    if (text) n.insert(n.end(), {AX::selectedTextRange, AX::selectedText, AX::numberOfCharacters});
    if (isTextRole(role)) n.push_back(AX::placeholderValue);
    if (axRoleFor(role, -1).role == std::string_view(AX::menuItemRole))
      n.insert(n.end(), {AX::menuItemCmdChar, AX::menuItemCmdModifiers, AX::menuItemCmdVirtualKey, AX::menuItemMarkChar});
    return n;
  }

  bool settable(const AXElement& e, AtspiAccessible* o, AtspiRole role, const std::string& a) {
    if (e.id == 0) return false;
    if (isWindowRole(role)) return a == AX::position || a == AX::size || a == AX::focused || a == AX::main;
    if (a == AX::focused) return stateHas(o, ATSPI_STATE_FOCUSABLE);
    if (a == AX::value) {
      if (has(atspi_accessible_get_editable_text_iface, o)) return stateHas(o, ATSPI_STATE_EDITABLE);
      return has(atspi_accessible_get_value_iface, o);
    }
    if (a == AX::selectedTextRange) return has(atspi_accessible_get_text_iface, o);
    return false;
  }

  AXError set(const AXElement& e, AtspiAccessible* o, AtspiRole role, const std::string& a, const AXValue& v) {
    if (!settable(e, o, role, a)) return AXError::attributeUnsupported;
    Err err;
    if (isWindowRole(role)) {
      const WindowNumber n = windowNumberOf(e, o);
      auto w = n ? windows_->window(n) : std::nullopt;
      if (!w) return AXError::cannotComplete;
      if (a == AX::focused || a == AX::main) {
        const auto* b = std::get_if<bool>(&v);
        if (!b) return AXError::illegalArgument;
        return !*b || windows_->activate(n) ? AXError::success : AXError::cannotComplete;
      }
      // Only the half that is set: the other, read back now, may not show a
      // move or size asked for a moment ago yet, and would undo it.
      bool asked = false;
      if (a == AX::position) {
        const auto* p = std::get_if<Point>(&v);
        if (!p) return AXError::illegalArgument;
        asked = windows_->moveFrame(n, *p);
      } else {
        const auto* s = std::get_if<Size>(&v);
        if (!s || s->width <= 0 || s->height <= 0) return AXError::illegalArgument;
        asked = windows_->resizeFrame(n, *s);
      }
      return asked ? AXError::success : AXError::cannotComplete;
    }
    if (a == AX::focused) {
      const auto* b = std::get_if<bool>(&v);
      if (!b) return AXError::illegalArgument;
      if (!*b) return AXError::success;
      Iface<AtspiComponent> c(atspi_accessible_get_component_iface(o));
      if (!c) return AXError::attributeUnsupported;
      const bool ok = atspi_component_grab_focus(c.p, &err);
      return err ? failureOf(err, e.pid) : ok ? AXError::success : AXError::cannotComplete;
    }
    if (a == AX::value) {
      if (has(atspi_accessible_get_editable_text_iface, o)) {
        const auto* s = std::get_if<std::string>(&v);
        if (!s) return AXError::illegalArgument;
        Iface<AtspiEditableText> t(atspi_accessible_get_editable_text_iface(o));
        const bool ok = t && atspi_editable_text_set_text_contents(t.p, s->c_str(), &err);
        return err ? failureOf(err, e.pid) : ok ? AXError::success : AXError::cannotComplete;
      }
      double d = 0;
      if (const auto* x = std::get_if<double>(&v))
        d = *x;
      else if (const auto* i = std::get_if<int64_t>(&v))
        d = double(*i);
      else
        return AXError::illegalArgument;
      Iface<AtspiValue> value(atspi_accessible_get_value_iface(o));
      const bool ok = value && atspi_value_set_current_value(value.p, d, &err);
      return err ? failureOf(err, e.pid) : ok ? AXError::success : AXError::cannotComplete;
    }
    if (a == AX::selectedTextRange) {
      const auto* r = std::get_if<AXRange>(&v);
      if (!r || r->location < 0 || r->length < 0) return AXError::illegalArgument;
      Iface<AtspiText> t(atspi_accessible_get_text_iface(o));
      if (!t) return AXError::attributeUnsupported;
      bool ok = true;
      if (r->length == 0) {
        if (atspi_text_get_n_selections(t.p, nullptr) > 0) atspi_text_remove_selection(t.p, 0, nullptr);
        ok = atspi_text_set_caret_offset(t.p, gint(r->location), &err);
      } else if (atspi_text_get_n_selections(t.p, nullptr) > 0) {
        ok = atspi_text_set_selection(t.p, 0, gint(r->location), gint(r->location + r->length), &err);
      } else {
        ok = atspi_text_add_selection(t.p, gint(r->location), gint(r->location + r->length), &err);
      }
      return err ? failureOf(err, e.pid) : ok ? AXError::success : AXError::cannotComplete;
    }
    return AXError::attributeUnsupported;
  }

  AXResult<AXValue> parameterized(const AXElement& e, AtspiAccessible* o, AtspiRole role, const std::string& a,
                                  const AXValue& parameter) {
    const bool known = a == AX::boundsForRange || a == AX::stringForRange || a == AX::rangeForPosition ||
                       a == "AXLineForIndex" || a == "AXRangeForLine";
    Iface<AtspiText> t(e.id != 0 ? atspi_accessible_get_text_iface(o) : nullptr);
    if (!known || !t) return {AXError::parameterizedAttributeUnsupported, {}};
    Err err;
    if (a == AX::rangeForPosition) {
      const auto* p = std::get_if<Point>(&parameter);
      if (!p) return {AXError::illegalArgument, {}};
      const int at = atspi_text_get_offset_at_point(t.p, gint(p->x), gint(p->y), ATSPI_COORD_TYPE_SCREEN, &err);
      if (err) return {failureOf(err, e.pid), {}};
      if (at < 0) return noValue();
      return val(AXRange{at, 1});
    }
    if (a == "AXLineForIndex") {
      const auto* i = std::get_if<int64_t>(&parameter);
      if (!i || *i < 0) return {AXError::illegalArgument, {}};
      if (role == ATSPI_ROLE_PASSWORD_TEXT) return val(int64_t(0));
      const std::string before = take(atspi_text_get_text(t.p, 0, gint(*i), &err));
      if (err) return {failureOf(err, e.pid), {}};
      return val(int64_t(std::count(before.begin(), before.end(), '\n')));
    }
    if (a == "AXRangeForLine") return {AXError::parameterizedAttributeUnsupported, {}};
    const auto* r = std::get_if<AXRange>(&parameter);
    if (!r || r->location < 0 || r->length < 0) return {AXError::illegalArgument, {}};
    const int count = atspi_text_get_character_count(t.p, &err);
    if (err) return {failureOf(err, e.pid), {}};
    if (r->location > count) return {AXError::illegalArgument, {}};
    const gint start = gint(r->location), end = gint(std::min<int64_t>(count, r->location + r->length));
    if (a == AX::stringForRange) {
      if (role == ATSPI_ROLE_PASSWORD_TEXT) return noValue();
      return val(take(atspi_text_get_text(t.p, start, end, nullptr)));
    }
    // Bounds: the characters' box; an empty range (a caret at the end) is the
    // thin box after the last character.
    AtspiRect* box = nullptr;
    if (end > start)
      box = atspi_text_get_range_extents(t.p, start, end, ATSPI_COORD_TYPE_SCREEN, &err);
    else if (start < count)
      box = atspi_text_get_character_extents(t.p, start, ATSPI_COORD_TYPE_SCREEN, &err);
    else if (count > 0) {
      box = atspi_text_get_character_extents(t.p, count - 1, ATSPI_COORD_TYPE_SCREEN, &err);
      if (box) {
        box->x += box->width;
        box->width = 0;
      }
    }
    if (err) {
      g_free(box);
      return {failureOf(err, e.pid), {}};
    }
    if (!box) {
      auto whole = extents(o);
      if (!whole) return noValue();
      return val(Rect{whole->x + 2, whole->y + 2, 0, std::max(0.0, whole->height - 4)});
    }
    Rect out{double(box->x), double(box->y), double(box->width), double(box->height)};
    g_free(box);
    return val(out);
  }

  // ---- events ----

  // While another binding's thread owns the context, it dispatches this one's events too (under the
  // same lock), and this thread waits to take over when that one ends. A context released by a
  // thread that never acquired it loses its owner's count, and GLib aborts at the next acquire.
  void eventLoop() {
    bool owner = false;
    while (!stop_ && !(owner = g_main_context_acquire(ctx_)))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<GPollFD> fds(16);
    while (!stop_) {
      gint priority = 0, timeout = 0, n = 0;
      {
        std::lock_guard l(m_);
        g_main_context_prepare(ctx_, &priority);
        n = g_main_context_query(ctx_, priority, &timeout, fds.data(), gint(fds.size()));
        if (n > gint(fds.size())) {
          fds.resize(n);
          n = g_main_context_query(ctx_, priority, &timeout, fds.data(), gint(fds.size()));
        }
      }
      if (timeout < 0 || timeout > 200) timeout = 200;
      g_poll(fds.data(), guint(n), timeout);
      if (stop_) break;
      std::lock_guard l(m_);
      if (g_main_context_check(ctx_, priority, fds.data(), n)) g_main_context_dispatch(ctx_);
    }
    if (owner) g_main_context_release(ctx_);
  }

  static void onEventThunk(AtspiEvent* event, void* self) {
    static_cast<AtspiAX*>(self)->onEvent(event);
    g_boxed_free(atspi_event_get_type(), event);
  }

  // Under the lock, on the event thread.
  void onEvent(AtspiEvent* ev) {
    if (!ev || !ev->source || !ev->type) return;
    const std::string type = ev->type;
    Err err;
    const Pid pid = Pid(atspi_accessible_get_process_id(ev->source, &err));
    if (err || pid <= 0) return;
    // The focus is kept for every app (the focused element is read often);
    // the rest only matters to a process someone observes, and only then are
    // the elements an event names entered in the table.
    if (type == "object:state-changed:focused" && ev->detail1) {
      const AXElement focused = intern(pid, ev->source);
      procs_[pid].focused = focused.id ? ev->source : nullptr;
      deliver(pid, {{focused, "AXFocusedUIElementChanged"}});
      return;
    }
    // Open popup menus are kept too: on the Mac a context menu is a child of its app.
    const bool menuShown = (type == "window:create" || (type == "object:state-changed:showing" && ev->detail1));
    const bool menuHidden = (type == "window:destroy" || (type == "object:state-changed:showing" && !ev->detail1));
    if ((menuShown || menuHidden) && roleOf(ev->source) == ATSPI_ROLE_POPUP_MENU) {
      auto& open = procs_[pid].openMenus;
      if (menuShown) {
        const AXElement menu = intern(pid, ev->source);
        if (std::find(open.begin(), open.end(), menu.id) == open.end()) open.push_back(menu.id);
      } else if (auto it = procs_[pid].byObj.find(ev->source); it != procs_[pid].byObj.end()) {
        std::erase(open, it->second);
      }
    }
    if (!observed(pid)) {
      if (type.rfind("object:children-changed:remove", 0) == 0 && G_VALUE_HOLDS_OBJECT(&ev->any_data))
        if (auto it = procs_.find(pid); it != procs_.end())
          if (auto f = it->second.byObj.find(static_cast<AtspiAccessible*>(g_value_get_object(&ev->any_data)));
              f != it->second.byObj.end())
            forget({pid, f->second});
      return;
    }
    const AtspiRole role = roleOf(ev->source);
    std::vector<std::pair<AXElement, const char*>> notices;
    auto element = [&] { return intern(pid, ev->source); };
    if (type == "object:state-changed:focused") {
      // An element losing the focus says nothing: the one that gains it does.
    } else if (type == "window:activate") {
      notices.emplace_back(element(), "AXFocusedWindowChanged");
      notices.emplace_back(element(), "AXMainWindowChanged");
    } else if (type == "window:create") {
      notices.emplace_back(element(), isMenuRole(role) ? AX::menuOpenedNotification : AX::windowCreatedNotification);
    } else if (type == "window:destroy" || type == "object:state-changed:defunct") {
      // Only an element someone holds can be told gone; it leaves the table.
      auto& proc = procs_[pid];
      if (auto it = proc.byObj.find(ev->source); it != proc.byObj.end() && (type == "window:destroy" || ev->detail1)) {
        const AXElement gone{pid, it->second};
        deliver(pid, {{gone, AX::elementDestroyedNotification}});
        forget(gone);
      }
      return;
    } else if (type == "object:state-changed:showing") {
      if (isMenuRole(role))
        notices.emplace_back(element(), ev->detail1 ? AX::menuOpenedNotification : AX::menuClosedNotification);
    } else if (type == "object:bounds-changed") {
      if (isWindowRole(role)) {
        const AXElement w = element();
        auto now = extents(ev->source);
        auto& last = procs_[pid].bounds;
        if (now) {
          auto it = last.find(w.id);
          const bool moved = it == last.end() || it->second.origin() != now->origin();
          const bool resized = it == last.end() || it->second.size() != now->size();
          last[w.id] = *now;
          if (moved) notices.emplace_back(w, AX::windowMovedNotification);
          if (resized) notices.emplace_back(w, AX::windowResizedNotification);
        }
      }
    } else if (type.rfind("object:children-changed", 0) == 0) {
      AtspiAccessible* child = G_VALUE_HOLDS_OBJECT(&ev->any_data)
                                   ? static_cast<AtspiAccessible*>(g_value_get_object(&ev->any_data))
                                   : nullptr;
      if (child && type.find(":remove") != std::string::npos) {
        auto& proc = procs_[pid];
        if (auto it = proc.byObj.find(child); it != proc.byObj.end()) {
          const AXElement gone{pid, it->second};
          notices.emplace_back(gone, AX::elementDestroyedNotification);
          deliver(pid, notices);
          forget(gone);
          return;
        }
      } else if (child) {
        notices.emplace_back(intern(pid, child), "AXCreated");
      }
    } else if (type.rfind("object:text-changed", 0) == 0 || type == "object:value-changed") {
      notices.emplace_back(element(), "AXValueChanged");
    } else if (type == "object:text-caret-moved") {
      notices.emplace_back(element(), "AXSelectedTextChanged");
    } else if (type == "object:property-change:accessible-name") {
      notices.emplace_back(element(), "AXTitleChanged");
    }
    deliver(pid, notices);
  }

  bool observed(Pid pid) {
    std::lock_guard l(observersMutex_);
    for (auto& w : observers_)
      if (auto s = w.lock(); s && s->pid == pid) return true;
    return false;
  }

  // Posts each notice to the observers of the process registered for it on
  // the element or on the application.
  void deliver(Pid pid, const std::vector<std::pair<AXElement, const char*>>& notices) {
    if (notices.empty()) return;
    std::vector<std::shared_ptr<ObserverState>> states;
    {
      std::lock_guard l(observersMutex_);
      for (auto& w : observers_)
        if (auto s = w.lock(); s && s->pid == pid) states.push_back(std::move(s));
    }
    const AXElement app{pid, 0};
    for (auto& s : states) {
      for (const auto& [element, name] : notices) {
        bool wanted = false;
        {
          std::lock_guard l(s->m);
          wanted = !s->released && (s->registered.count({element, name}) || s->registered.count({app, name}));
        }
        if (!wanted) continue;
        boost::asio::post(ex_, [s, element = element, name = std::string(name)] {
          {
            std::lock_guard l(s->m);
            if (s->released || (!s->registered.count({element, name}) && !s->registered.count({AXElement{s->pid, 0}, name})))
              return;
          }
          if (s->callback) s->callback(element, name);
        });
      }
    }
  }

  boost::asio::any_io_executor ex_;
  std::shared_ptr<X11Windows> windows_;
  AtspiOptions options_;
  std::timed_mutex& m_ = sharedLock();  // every use of libatspi and of the tables below
  GMainContext* ctx_ = nullptr;
  AtspiAccessible* desktop_ = nullptr;
  std::vector<std::pair<AtspiEventListener*, const char*>> listeners_;
  std::unordered_map<Pid, Proc> procs_;
  std::thread loop_;
  std::atomic<bool> stop_{false};
  std::mutex timeoutsMutex_;
  std::map<AXElement, double> timeouts_;
  std::mutex observersMutex_;
  std::vector<std::weak_ptr<ObserverState>> observers_;
};

AXError AtspiObserver::addNotification(const AXElement& element, const std::string& notification) {
  {
    std::lock_guard l(s_->m);
    if (s_->released) return AXError::invalidUIElementObserver;
    if (s_->registered.count({element, notification})) return AXError::notificationAlreadyRegistered;
  }
  auto owner = owner_.lock();
  if (!owner) return AXError::invalidUIElementObserver;
  if (element.pid != s_->pid) return AXError::illegalArgument;
  if (!owner->known(element)) return alive(element.pid) ? AXError::cannotComplete : AXError::invalidUIElement;
  std::lock_guard l(s_->m);
  if (s_->released) return AXError::invalidUIElementObserver;
  return s_->registered.insert({element, notification}).second ? AXError::success
                                                               : AXError::notificationAlreadyRegistered;
}

}  // namespace

std::shared_ptr<Accessibility> makeAtspiAccessibility(boost::asio::any_io_executor ex,
                                                      std::shared_ptr<X11Windows> windows,
                                                      const AtspiOptions& options, std::string* why) {
  auto ax = std::make_shared<AtspiAX>(std::move(ex), std::move(windows), options);
  if (!ax->start(why)) return nullptr;
  return ax;
}

}  // namespace platform::x11
