#include "platform/x11/X11Displays.h"

#include <xcb/randr.h>

#include <algorithm>

namespace platform::x11 {

bool builtinOutputName(const std::string& name) {
  for (const char* prefix : {"eDP", "LVDS", "DSI"})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

X11Displays::X11Displays(std::shared_ptr<X11Connection> x) : x_(std::move(x)) {
  if (x_->has(&xcb_randr_id)) {
    xcb_randr_select_input(x_->events(), x_->root(),
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    xcb_flush(x_->events());
  }
  const uint8_t base = x_->firstEvent(&xcb_randr_id);
  x_->listen([state = observers_, base](const XEvent& e) {
    if (!base || (e.type() != base + XCB_RANDR_SCREEN_CHANGE_NOTIFY && e.type() != base + XCB_RANDR_NOTIFY)) return;
    std::vector<std::function<void()>> observers;
    {
      std::lock_guard l(state->mutex);
      observers = state->list;
    }
    for (auto& fn : observers) fn();
  });
}

std::vector<XMonitor> X11Displays::monitors() {
  std::vector<XMonitor> out;
  if (!x_->alive()) return out;
  auto* c = x_->xcb();
  if (x_->has(&xcb_randr_id)) {
    Reply<xcb_randr_get_monitors_reply_t> r(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, x_->root(), 1), nullptr));
    if (r) {
      for (auto it = xcb_randr_get_monitors_monitors_iterator(r.p); it.rem; xcb_randr_monitor_info_next(&it)) {
        XMonitor m;
        m.bounds = {double(it.data->x), double(it.data->y), double(it.data->width), double(it.data->height)};
        m.primary = it.data->primary;
        m.widthMM = it.data->width_in_millimeters;
        m.heightMM = it.data->height_in_millimeters;
        if (it.data->nOutput > 0) m.output = xcb_randr_monitor_info_outputs(it.data)[0];
        // The output's number where there is one, else the monitor's name atom:
        // both stay the same while the monitor lives.
        m.id = m.output ? m.output : it.data->name;
        Reply<xcb_get_atom_name_reply_t> n(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, it.data->name), nullptr));
        if (n) m.name.assign(xcb_get_atom_name_name(n.p), size_t(xcb_get_atom_name_name_length(n.p)));
        if (m.output) {
          Reply<xcb_randr_get_output_info_reply_t> o(xcb_randr_get_output_info_reply(
              c, xcb_randr_get_output_info(c, m.output, XCB_CURRENT_TIME), nullptr));
          if (o)
            m.name.assign(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(o.p)),
                          size_t(xcb_randr_get_output_info_name_length(o.p)));
        }
        out.push_back(std::move(m));
      }
    }
  }
  if (out.empty()) {
    // A server without RandR 1.5: the whole screen is one display.
    XMonitor m;
    m.id = 1;
    m.name = "screen";
    m.primary = true;
    m.bounds = {0, 0, double(x_->screen()->width_in_pixels), double(x_->screen()->height_in_pixels)};
    out.push_back(m);
  }
  // The main display first, as the Mac lists it.
  std::stable_partition(out.begin(), out.end(), [](const XMonitor& m) { return m.primary; });
  if (!out.empty()) out.front().primary = true;
  return out;
}

std::optional<XMonitor> X11Displays::monitor(DisplayID id) {
  for (auto& m : monitors())
    if (m.id == id) return m;
  return std::nullopt;
}

std::optional<std::vector<DisplayID>> X11Displays::onlineDisplays() { return activeDisplays(); }

std::optional<std::vector<DisplayID>> X11Displays::activeDisplays() {
  if (!x_->alive()) return std::nullopt;
  std::vector<DisplayID> out;
  for (auto& m : monitors()) out.push_back(m.id);
  return out;
}

DisplayID X11Displays::mainDisplay() {
  auto list = monitors();
  return list.empty() ? kCGNullDirectDisplay : list.front().id;
}

Rect X11Displays::bounds(DisplayID id) {
  auto m = monitor(id);
  return m ? m->bounds : Rect{};
}

bool X11Displays::isBuiltin(DisplayID id) {
  auto m = monitor(id);
  return m && builtinOutputName(m->name);
}

Rect X11Displays::visibleArea(DisplayID id) {
  auto m = monitor(id);
  if (!m) return {};
  // The window manager's work area leaves out panels and docks.
  auto area = x_->cardinals(x_->root(), x_->ewmh()->_NET_WORKAREA);
  if (area.size() < 4) return m->bounds;
  const Rect work{double(int32_t(area[0])), double(int32_t(area[1])), double(area[2]), double(area[3])};
  const double x0 = std::max(work.x, m->bounds.x), y0 = std::max(work.y, m->bounds.y);
  const double x1 = std::min(work.maxX(), m->bounds.maxX()), y1 = std::min(work.maxY(), m->bounds.maxY());
  if (x1 <= x0 || y1 <= y0) return m->bounds;
  return {x0, y0, x1 - x0, y1 - y0};
}

std::vector<DisplayMode> X11Displays::copyAllDisplayModes(DisplayID id, bool) {
  std::vector<DisplayMode> out;
  auto m = monitor(id);
  if (!m) return out;
  auto* c = x_->xcb();
  auto fallback = [&] {
    DisplayMode d;
    d.modeId = 1;
    d.width = d.pixelWidth = int64_t(m->bounds.width);
    d.height = d.pixelHeight = int64_t(m->bounds.height);
    d.refreshRate = 60;
    d.ioFlags = kDisplayModeNativeFlag;
    return std::vector<DisplayMode>{d};
  };
  if (!m->output) return fallback();
  Reply<xcb_randr_get_screen_resources_current_reply_t> res(xcb_randr_get_screen_resources_current_reply(
      c, xcb_randr_get_screen_resources_current(c, x_->root()), nullptr));
  Reply<xcb_randr_get_output_info_reply_t> o(
      xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, m->output, XCB_CURRENT_TIME), nullptr));
  if (!res || !o) return fallback();
  const auto* modes = xcb_randr_get_screen_resources_current_modes(res.p);
  const int modeCount = xcb_randr_get_screen_resources_current_modes_length(res.p);
  const auto* outputModes = xcb_randr_get_output_info_modes(o.p);
  const int outputModeCount = xcb_randr_get_output_info_modes_length(o.p);
  for (int i = 0; i < outputModeCount; ++i)
    for (int j = 0; j < modeCount; ++j) {
      if (modes[j].id != outputModes[i]) continue;
      DisplayMode d;
      d.modeId = int32_t(modes[j].id);
      d.width = d.pixelWidth = modes[j].width;
      d.height = d.pixelHeight = modes[j].height;
      const double frame = double(modes[j].htotal) * double(modes[j].vtotal);
      d.refreshRate = frame > 0 ? double(modes[j].dot_clock) / frame : 0;
      if (i < o->num_preferred) d.ioFlags |= kDisplayModeNativeFlag;
      out.push_back(d);
    }
  return out.empty() ? fallback() : out;
}

std::optional<DisplayMode> X11Displays::copyDisplayMode(DisplayID id) {
  auto m = monitor(id);
  if (!m) return std::nullopt;
  auto all = copyAllDisplayModes(id, false);
  for (auto& d : all)
    if (d.width == int64_t(m->bounds.width) && d.height == int64_t(m->bounds.height)) return d;
  return all.empty() ? std::nullopt : std::optional<DisplayMode>(all.front());
}

bool X11Displays::declareUserActivity(const std::string&) {
  if (!x_->alive()) return false;
  // Resets the screen saver, which wakes a blanked screen.
  xcb_force_screen_saver(x_->xcb(), XCB_SCREEN_SAVER_RESET);
  x_->flush();
  return true;
}

void X11Displays::observeScreenParameters(std::function<void()> onChange) {
  std::lock_guard l(observers_->mutex);
  observers_->list.push_back(std::move(onChange));
}

}  // namespace platform::x11
