#include "platform/x11/X11Windows.h"

#include <xcb/xcb_icccm.h>

#include "platform/x11/X11Workspace.h"

#include <algorithm>
#include <fstream>

namespace platform::x11 {

int64_t layerFor(const WindowKind& k) {
  if (k.desktop) return WindowLayer::desktop;
  if (k.menu) return WindowLayer::popUpMenu;
  if (k.dock) return WindowLayer::dock;
  if (k.dialog || k.utility || k.above) return WindowLayer::floating;
  return WindowLayer::normal;
}

std::vector<XWindow> selectWindows(const std::vector<XWindow>& list, uint32_t options, WindowNumber relativeTo) {
  const bool onScreenOnly = options & kCGWindowListOptionOnScreenOnly;
  const bool including = options & kCGWindowListOptionIncludingWindow;
  const bool above = options & kCGWindowListOptionOnScreenAboveWindow;
  const bool below = options & kCGWindowListOptionOnScreenBelowWindow;
  const bool noDesktop = options & kCGWindowListExcludeDesktopElements;
  int ref = -1;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].client == relativeTo) ref = int(i);
  std::vector<XWindow> out;
  for (size_t i = 0; i < list.size(); ++i) {
    const XWindow& w = list[i];
    bool take;
    if (including && !onScreenOnly && !above && !below) {
      take = w.client == relativeTo;
    } else if (onScreenOnly || above || below) {
      take = w.onScreen;
      if (above && ref >= 0) take = take && (int(i) < ref || (including && int(i) == ref));
      if (below && ref >= 0) take = take && (int(i) > ref || (including && int(i) == ref));
    } else {
      take = true;
    }
    if (take && noDesktop && w.desktop) take = false;
    if (take) out.push_back(w);
  }
  return out;
}

std::optional<std::string> processName(Pid pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (!in || !std::getline(in, name) || name.empty()) return std::nullopt;
  return name;
}

namespace {

// The windows the window manager manages, bottom to top.
std::vector<xcb_window_t> stacking(X11Connection& x) {
  auto* e = x.ewmh();
  auto list = x.cardinals(x.root(), e->_NET_CLIENT_LIST_STACKING, XCB_ATOM_WINDOW);
  if (list.empty()) list = x.cardinals(x.root(), e->_NET_CLIENT_LIST, XCB_ATOM_WINDOW);
  if (!list.empty() || !x.alive()) return list;
  // No window manager says which windows it manages: the root's mapped
  // children that ask not to be left alone by one stand in.
  auto* c = x.xcb();
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, x.root()), nullptr));
  if (!tree) return list;
  const auto* kids = xcb_query_tree_children(tree.p);
  const int n = xcb_query_tree_children_length(tree.p);
  std::vector<xcb_get_window_attributes_cookie_t> cookies;
  for (int i = 0; i < n; ++i) cookies.push_back(xcb_get_window_attributes(c, kids[i]));
  for (int i = 0; i < n; ++i) {
    Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, cookies[i], nullptr));
    if (a && !a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT)
      list.push_back(kids[i]);
  }
  return list;
}

// WM_CLASS's class part: "instance\0Class\0".
std::string classPart(const std::string& wmClass) {
  const auto nul = wmClass.find('\0');
  if (nul == std::string::npos) return {};
  return wmClass.substr(nul + 1, wmClass.find('\0', nul + 1) - nul - 1);
}

bool hasAtom(const std::vector<uint32_t>& atoms, xcb_atom_t a) {
  return a != XCB_ATOM_NONE && std::find(atoms.begin(), atoms.end(), a) != atoms.end();
}

}  // namespace

std::vector<XWindow> X11Windows::list() {
  std::vector<XWindow> out;
  if (!x_->alive()) return out;
  auto* c = x_->xcb();
  auto* e = x_->ewmh();
  auto order = stacking(*x_);
  std::reverse(order.begin(), order.end());  // front to back
  struct Pending {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t pid, name, legacyName, wmClass, state, type;
  };
  std::vector<Pending> pending;
  pending.reserve(order.size());
  for (xcb_window_t w : order)
    pending.push_back({xcb_get_window_attributes(c, w),
                       xcb_get_property(c, 0, w, e->_NET_WM_PID, XCB_ATOM_CARDINAL, 0, 1),
                       xcb_get_property(c, 0, w, e->_NET_WM_NAME, e->UTF8_STRING, 0, 1024),
                       xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 1024),
                       xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
                       xcb_get_property(c, 0, w, e->_NET_WM_STATE, XCB_ATOM_ATOM, 0, 64),
                       xcb_get_property(c, 0, w, e->_NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM, 0, 64)});
  auto words = [&](xcb_get_property_cookie_t cookie) {
    std::vector<uint32_t> v;
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(c, cookie, nullptr));
    if (!r || r->format != 32) return v;
    const auto* p = static_cast<const uint32_t*>(xcb_get_property_value(r.p));
    v.assign(p, p + xcb_get_property_value_length(r.p) / 4);
    return v;
  };
  auto bytes = [&](xcb_get_property_cookie_t cookie) -> std::optional<std::string> {
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(c, cookie, nullptr));
    if (!r || r->type == XCB_ATOM_NONE || r->format != 8) return std::nullopt;
    const auto* p = static_cast<const char*>(xcb_get_property_value(r.p));
    return std::string(p, p + xcb_get_property_value_length(r.p));
  };
  for (size_t i = 0; i < order.size(); ++i) {
    XWindow w;
    w.client = order[i];
    Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, pending[i].attributes, nullptr));
    auto pid = words(pending[i].pid);
    auto name = bytes(pending[i].name);
    auto legacy = bytes(pending[i].legacyName);
    auto wmClass = bytes(pending[i].wmClass);
    auto state = words(pending[i].state);
    auto type = words(pending[i].type);
    if (!a) continue;  // gone while the list was read
    if (!pid.empty()) w.pid = Pid(pid[0]);
    w.title = name ? *name : legacy.value_or("");
    if (wmClass) w.wmClass = classPart(*wmClass);
    w.hidden = hasAtom(state, e->_NET_WM_STATE_HIDDEN);
    w.above = hasAtom(state, e->_NET_WM_STATE_ABOVE);
    WindowKind kind;
    kind.desktop = hasAtom(type, e->_NET_WM_WINDOW_TYPE_DESKTOP);
    kind.dock = hasAtom(type, e->_NET_WM_WINDOW_TYPE_DOCK);
    kind.dialog = hasAtom(type, e->_NET_WM_WINDOW_TYPE_DIALOG);
    kind.utility = hasAtom(type, e->_NET_WM_WINDOW_TYPE_UTILITY) || hasAtom(type, e->_NET_WM_WINDOW_TYPE_TOOLBAR);
    kind.menu = hasAtom(type, e->_NET_WM_WINDOW_TYPE_MENU) || hasAtom(type, e->_NET_WM_WINDOW_TYPE_POPUP_MENU) ||
                hasAtom(type, e->_NET_WM_WINDOW_TYPE_DROPDOWN_MENU);
    kind.above = w.above;
    w.desktop = kind.desktop;
    w.layer = layerFor(kind);
    w.onScreen = a->map_state == XCB_MAP_STATE_VIEWABLE && !w.hidden;
    out.push_back(std::move(w));
  }
  // The frames and their places: one more round for every window.
  std::vector<xcb_query_tree_cookie_t> trees;
  for (auto& w : out) trees.push_back(xcb_query_tree(c, w.client));
  for (size_t i = 0; i < out.size(); ++i) {
    Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(c, trees[i], nullptr));
    out[i].frame = !t ? 0 : (t->parent == t->root ? out[i].client : x_->frameOf(t->parent).value_or(0));
  }
  std::erase_if(out, [](const XWindow& w) { return w.frame == 0; });
  std::vector<xcb_get_geometry_cookie_t> geometry;
  for (auto& w : out) geometry.push_back(xcb_get_geometry(c, w.frame));
  for (size_t i = 0; i < out.size(); ++i) {
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, geometry[i], nullptr));
    if (g) out[i].bounds = Rect{double(g->x), double(g->y), double(g->width + 2 * g->border_width),
                                double(g->height + 2 * g->border_width)};
  }
  return out;
}

std::optional<XWindow> X11Windows::window(WindowNumber number) {
  for (auto& w : list())
    if (w.client == number) return w;
  return std::nullopt;
}

WindowNumber X11Windows::active() {
  auto v = x_->cardinals(x_->root(), x_->ewmh()->_NET_ACTIVE_WINDOW, XCB_ATOM_WINDOW);
  return v.empty() ? 0 : v[0];
}

Pid X11Windows::pidOf(WindowNumber number) {
  if (!number) return 0;
  auto v = x_->cardinals(number, x_->ewmh()->_NET_WM_PID);
  return v.empty() ? 0 : Pid(v[0]);
}

WindowNumber X11Windows::frontWindowOf(Pid pid) {
  for (auto& w : list())
    if (w.pid == pid && w.onScreen && w.layer == WindowLayer::normal) return w.client;
  for (auto& w : list())
    if (w.pid == pid) return w.client;
  return 0;
}

bool X11Windows::managed(WindowNumber number) {
  if (!x_->alive() || number == 0) return false;
  auto order = stacking(*x_);
  return std::find(order.begin(), order.end(), number) != order.end();
}

std::string X11Windows::windowClass(WindowNumber number) {
  if (!x_->alive() || number == 0) return {};
  auto* c = x_->xcb();
  Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
      c, xcb_get_property(c, 0, xcb_window_t(number), XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
  if (!r || r->format != 8) return {};
  const auto* p = static_cast<const char*>(xcb_get_property_value(r.p));
  return classPart(std::string(p, p + xcb_get_property_value_length(r.p)));
}

std::array<uint32_t, 4> X11Windows::frameExtents(WindowNumber number) {
  auto v = x_->cardinals(number, x_->ewmh()->_NET_FRAME_EXTENTS);
  std::array<uint32_t, 4> out{0, 0, 0, 0};
  for (size_t i = 0; i < 4 && i < v.size(); ++i) out[i] = v[i];
  return out;
}

bool X11Windows::setFrame(WindowNumber number, const Rect& frame) { return requestFrame(number, frame, true, true); }

bool X11Windows::moveFrame(WindowNumber number, const Point& origin) {
  return requestFrame(number, {origin.x, origin.y, 0, 0}, true, false);
}

bool X11Windows::resizeFrame(WindowNumber number, const Size& size) {
  return requestFrame(number, {0, 0, size.width, size.height}, false, true);
}

bool X11Windows::windowManagerLists() {
  auto* e = x_->ewmh();
  return !x_->cardinals(x_->root(), e->_NET_CLIENT_LIST_STACKING, XCB_ATOM_WINDOW).empty() ||
         !x_->cardinals(x_->root(), e->_NET_CLIENT_LIST, XCB_ATOM_WINDOW).empty();
}

bool X11Windows::resizable(WindowNumber number) {
  if (!x_->alive() || number == 0) return false;
  xcb_size_hints_t hints{};
  auto* c = x_->xcb();
  if (!xcb_icccm_get_wm_normal_hints_reply(c, xcb_icccm_get_wm_normal_hints(c, number), &hints, nullptr))
    return true;
  const bool least = hints.flags & XCB_ICCCM_SIZE_HINT_P_MIN_SIZE;
  const bool most = hints.flags & XCB_ICCCM_SIZE_HINT_P_MAX_SIZE;
  return !(least && most && hints.min_width == hints.max_width && hints.min_height == hints.max_height);
}

bool X11Windows::requestFrame(WindowNumber number, const Rect& frame, bool moves, bool sizes) {
  if (!managed(number)) return false;
  if (!windowManagerLists()) {
    // Nobody to ask: the window is its own frame and takes the request itself.
    uint16_t mask = 0;
    std::vector<uint32_t> values;
    if (moves) {
      mask |= XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y;
      values.push_back(uint32_t(int32_t(frame.x)));
      values.push_back(uint32_t(int32_t(frame.y)));
    }
    if (sizes) {
      mask |= XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
      values.push_back(uint32_t(std::max(1.0, frame.width)));
      values.push_back(uint32_t(std::max(1.0, frame.height)));
    }
    xcb_configure_window(x_->xcb(), number, mask, values.data());
    x_->flush();
    return true;
  }
  // The window manager takes the outer corner (north-west gravity) and the
  // client's own size, so the frame's edges come off the size asked for.
  const auto [left, right, top, bottom] = frameExtents(number);
  const double w = std::max(1.0, frame.width - left - right);
  const double h = std::max(1.0, frame.height - top - bottom);
  uint32_t parts = 0;
  if (moves) parts |= XCB_EWMH_MOVERESIZE_WINDOW_X | XCB_EWMH_MOVERESIZE_WINDOW_Y;
  if (sizes) parts |= XCB_EWMH_MOVERESIZE_WINDOW_WIDTH | XCB_EWMH_MOVERESIZE_WINDOW_HEIGHT;
  const auto flags = xcb_ewmh_moveresize_window_opt_flags_t(parts);
  xcb_ewmh_request_moveresize_window(x_->ewmh(), 0, number, XCB_GRAVITY_NORTH_WEST, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                     flags, uint32_t(int32_t(frame.x)), uint32_t(int32_t(frame.y)), uint32_t(w),
                                     uint32_t(h));
  x_->flush();
  return true;
}

bool X11Windows::activate(WindowNumber number) {
  if (!managed(number)) return false;
  xcb_ewmh_request_change_active_window(x_->ewmh(), 0, number, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME,
                                        active());
  x_->flush();
  return true;
}

bool X11Windows::minimize(WindowNumber number) {
  if (!managed(number)) return false;
  // ICCCM's request to iconify: WM_CHANGE_STATE with IconicState.
  xcb_client_message_event_t m{};
  m.response_type = XCB_CLIENT_MESSAGE;
  m.format = 32;
  m.window = number;
  m.type = x_->atom("WM_CHANGE_STATE");
  m.data.data32[0] = XCB_ICCCM_WM_STATE_ICONIC;
  xcb_send_event(x_->xcb(), 0, x_->root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&m));
  x_->flush();
  return true;
}

bool X11Windows::restore(WindowNumber number) { return activate(number); }

bool X11Windows::close(WindowNumber number) {
  if (!managed(number)) return false;
  xcb_ewmh_request_close_window(x_->ewmh(), 0, number, XCB_CURRENT_TIME, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
  x_->flush();
  return true;
}

std::optional<std::vector<WindowRecord>> X11WindowServer::copyWindowInfo(uint32_t options, WindowNumber relativeTo) {
  std::vector<WindowRecord> out;
  for (const XWindow& w : selectWindows(windows_->list(), options, relativeTo)) {
    WindowRecord r;
    r.values[kCGWindowNumber] = int64_t(w.client);
    r.values[kCGWindowOwnerPID] = int64_t(w.pid);
    if (auto name = ownerName(w.pid, w.wmClass); !name.empty()) r.values[kCGWindowOwnerName] = name;
    r.values[kCGWindowLayer] = w.layer;
    r.values[kCGWindowName] = w.title;
    r.values[kCGWindowBounds] = NumberDictionary::of(w.bounds);
    r.values[kCGWindowAlpha] = 1.0;
    if (w.onScreen) r.values[kCGWindowIsOnscreen] = true;
    r.values["kCGWindowSharingState"] = int64_t(1);
    r.values["kCGWindowStoreType"] = int64_t(1);
    r.values["kCGWindowMemoryUsage"] = int64_t(w.bounds.width * w.bounds.height * 4);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace platform::x11
