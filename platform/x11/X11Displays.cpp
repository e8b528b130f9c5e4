#include "platform/x11/X11Displays.h"

#include <sys/uio.h>
#include <xcb/randr.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cmath>

#include <boost/asio/post.hpp>

namespace platform::x11 {

bool builtinOutputName(const std::string& name) {
  for (const char* prefix : {"eDP", "LVDS", "DSI"})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

std::optional<Rect> spareArea(const Rect& used, const Size& screen, double width, double height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  if (screen.width - used.maxX() >= width && screen.height >= height) return Rect{used.maxX(), 0, width, height};
  if (screen.height - used.maxY() >= height && screen.width >= width) return Rect{0, used.maxY(), width, height};
  return std::nullopt;
}

std::optional<Size> grownScreen(const Rect& used, const Size& screen, const Size& largest, double width,
                                double height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  const Size right{std::max(screen.width, used.maxX() + width), std::max(screen.height, height)};
  const Size below{std::max(screen.width, width), std::max(screen.height, used.maxY() + height)};
  auto fits = [&](const Size& s) { return s.width <= largest.width && s.height <= largest.height; };
  std::optional<Size> out;
  if (fits(right)) out = right;
  if (fits(below) && (!out || below.width * below.height < out->width * out->height)) out = below;
  return out;
}

namespace {

// The monitors of the screen as the server lists them.
std::vector<XMonitor> readMonitors(X11Connection& x) {
  std::vector<XMonitor> out;
  if (!x.alive() || !x.has(&xcb_randr_id)) return out;
  auto* c = x.xcb();
  Reply<xcb_randr_get_monitors_reply_t> r(
      xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, x.root(), 1), nullptr));
  if (!r) return out;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(r.p); it.rem; xcb_randr_monitor_info_next(&it)) {
    XMonitor m;
    m.bounds = {double(it.data->x), double(it.data->y), double(it.data->width), double(it.data->height)};
    m.primary = it.data->primary;
    m.widthMM = it.data->width_in_millimeters;
    m.heightMM = it.data->height_in_millimeters;
    if (it.data->nOutput > 0) m.output = xcb_randr_monitor_info_outputs(it.data)[0];
    // The output's number where there is one, else the monitor's name atom:
    // both stay the same while the monitor lives.
    m.id = m.output ? m.output : (it.data->name | nameBit);
    Reply<xcb_get_atom_name_reply_t> n(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, it.data->name), nullptr));
    if (n) m.name.assign(xcb_get_atom_name_name(n.p), size_t(xcb_get_atom_name_name_length(n.p)));
    if (m.output) {
      Reply<xcb_randr_get_output_info_reply_t> o(
          xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, m.output, XCB_CURRENT_TIME), nullptr));
      if (o)
        m.name.assign(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(o.p)),
                      size_t(xcb_randr_get_output_info_name_length(o.p)));
    }
    out.push_back(std::move(m));
  }
  return out;
}

// The screen's size now (the setup's figures are those at connection time).
std::optional<Size> screenSize(X11Connection& x) {
  auto* c = x.xcb();
  Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, x.root()), nullptr));
  if (!g) return std::nullopt;
  return Size{double(g->width), double(g->height)};
}

// RandR's SetMonitor, written out here: libxcb's own writer for this request
// (1.15, as Debian 12 ships it) sizes it wrongly and the server closes the
// connection.
bool setMonitor(X11Connection& x, const xcb_randr_monitor_info_t& info) {
  auto* c = x.xcb();
  xcb_randr_set_monitor_request_t request{};
  request.window = x.root();
  static const xcb_protocol_request_t kind = {2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
  iovec parts[4];
  parts[2].iov_base = &request;
  parts[2].iov_len = sizeof(request);
  parts[3].iov_base = const_cast<xcb_randr_monitor_info_t*>(&info);
  parts[3].iov_len = sizeof(info);  // no outputs follow
  const xcb_void_cookie_t cookie{xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &kind)};
  xcb_generic_error_t* error = xcb_request_check(c, cookie);
  std::free(error);
  return !error && x.alive();
}

void deleteMonitor(X11Connection& x, xcb_atom_t name) {
  std::free(xcb_request_check(x.xcb(), xcb_randr_delete_monitor_checked(x.xcb(), x.root(), name)));
}

// The bounding box of the monitors other than `except`.
Rect usedArea(const std::vector<XMonitor>& monitors, DisplayID except) {
  bool any = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (const auto& m : monitors) {
    if (m.id == except) continue;
    x0 = any ? std::min(x0, m.bounds.x) : m.bounds.x;
    y0 = any ? std::min(y0, m.bounds.y) : m.bounds.y;
    x1 = any ? std::max(x1, m.bounds.maxX()) : m.bounds.maxX();
    y1 = any ? std::max(y1, m.bounds.maxY()) : m.bounds.maxY();
    any = true;
  }
  return {std::min(x0, 0.0), std::min(y0, 0.0), x1 - std::min(x0, 0.0), y1 - std::min(y0, 0.0)};
}

// The largest size the server lets the screen grow to.
std::optional<Size> largestScreen(X11Connection& x) {
  auto* c = x.xcb();
  Reply<xcb_randr_get_screen_size_range_reply_t> r(
      xcb_randr_get_screen_size_range_reply(c, xcb_randr_get_screen_size_range(c, x.root()), nullptr));
  if (!r) return std::nullopt;
  return Size{double(r->max_width), double(r->max_height)};
}

// The least room a virtual display is made for.
constexpr double leastParkingWidth = 640, leastParkingHeight = 480;

}  // namespace

class X11Displays::Parking final : public VirtualDisplay {
 public:
  Parking(std::shared_ptr<X11Connection> x, std::shared_ptr<Observers> observers, xcb_atom_t name,
          VirtualDisplayDescriptor descriptor)
      : x_(std::move(x)), observers_(std::move(observers)), name_(name), descriptor_(std::move(descriptor)) {}
  ~Parking() override { destroy(); }

  DisplayID displayID() const override { return name_ | nameBit; }

  bool applySettings(const VirtualDisplaySettings& settings) override {
    std::lock_guard l(mutex_);
    if (destroyed_ || !x_->alive()) return false;
    std::vector<VirtualDisplayModeSpec> modes;
    for (const auto& m : settings.modes)
      if (m.width > 0 && m.height > 0 && m.width <= descriptor_.maxPixelsWide && m.height <= descriptor_.maxPixelsHigh)
        modes.push_back(m);
    if (modes.empty()) return false;
    std::sort(modes.begin(), modes.end(),
              [](auto& a, auto& b) { return uint64_t(a.width) * a.height > uint64_t(b.width) * b.height; });
    const Rect used = usedArea(readMonitors(*x_), displayID());
    auto screen = screenSize(*x_);
    if (!screen) return false;
    std::optional<Rect> at;
    for (const auto& m : modes)
      if ((at = spareArea(used, *screen, m.width, m.height))) break;
    if (!at) {
      // No room for even the smallest: the screen grows for that one, where it may.
      if (!grow(used, *screen, modes.back())) return false;
      if (auto grown = screenSize(*x_)) at = spareArea(used, *grown, modes.back().width, modes.back().height);
      if (!at) return false;
    }
    xcb_randr_monitor_info_t info{};
    info.name = name_;
    info.x = int16_t(at->x);
    info.y = int16_t(at->y);
    info.width = uint16_t(at->width);
    info.height = uint16_t(at->height);
    // The size it was asked for, in proportion to the part it got.
    const double w = descriptor_.maxPixelsWide, h = descriptor_.maxPixelsHigh;
    info.width_in_millimeters = uint32_t(std::lround(descriptor_.sizeInMillimeters.width * at->width / w));
    info.height_in_millimeters = uint32_t(std::lround(descriptor_.sizeInMillimeters.height * at->height / h));
    if (shown_) deleteMonitor(*x_, name_);
    shown_ = setMonitor(*x_, info);
    tell();
    return shown_;
  }

  void destroy() override {
    std::lock_guard l(mutex_);
    if (destroyed_) return;
    destroyed_ = true;
    {
      std::lock_guard o(observers_->mutex);
      observers_->made.erase(displayID());
    }
    if (!x_->alive()) return;
    if (shown_) deleteMonitor(*x_, name_);
    shown_ = false;
    // The screen goes back to its size unless someone else changed it since.
    if (grownFrom_ && screenSize(*x_) == grownTo_) {
      std::free(xcb_request_check(
          x_->xcb(), xcb_randr_set_screen_size_checked(x_->xcb(), x_->root(), uint16_t(grownFrom_->width),
                                                       uint16_t(grownFrom_->height), grownFromMM_.first,
                                                       grownFromMM_.second)));
    }
    x_->flush();
    tell();
  }

 private:
  // Grows the screen to hold a display of `mode` beside the monitors.
  bool grow(const Rect& used, const Size& screen, const VirtualDisplayModeSpec& mode) {
    auto largest = largestScreen(*x_);
    auto want = largest ? grownScreen(used, screen, *largest, mode.width, mode.height) : std::nullopt;
    if (!want || *want == screen) return false;
    const auto* s = x_->screen();
    const Size before = screen;
    // The screen's millimetres follow its pixels at the resolution it has.
    const double mmPerPixelX = s->width_in_pixels ? double(s->width_in_millimeters) / s->width_in_pixels : 0.26;
    const double mmPerPixelY = s->height_in_pixels ? double(s->height_in_millimeters) / s->height_in_pixels : 0.26;
    xcb_generic_error_t* error = xcb_request_check(
        x_->xcb(), xcb_randr_set_screen_size_checked(x_->xcb(), x_->root(), uint16_t(want->width),
                                                     uint16_t(want->height),
                                                     uint32_t(std::lround(want->width * mmPerPixelX)),
                                                     uint32_t(std::lround(want->height * mmPerPixelY))));
    std::free(error);
    if (error || screenSize(*x_) != want) return false;
    if (!grownFrom_) {
      grownFrom_ = before;
      grownFromMM_ = {uint32_t(std::lround(before.width * mmPerPixelX)),
                      uint32_t(std::lround(before.height * mmPerPixelY))};
    }
    grownTo_ = *want;
    return true;
  }

  // The screen's parameters changed, as the Mac says after a display comes or goes.
  void tell() {
    std::vector<std::function<void()>> list;
    {
      std::lock_guard o(observers_->mutex);
      list = observers_->list;
    }
    for (auto& fn : list) boost::asio::post(x_->executor(), fn);
  }

  std::shared_ptr<X11Connection> x_;
  std::shared_ptr<Observers> observers_;
  const xcb_atom_t name_;
  const VirtualDisplayDescriptor descriptor_;
  std::mutex mutex_;
  bool destroyed_ = false, shown_ = false;
  std::optional<Size> grownFrom_;
  std::pair<uint32_t, uint32_t> grownFromMM_{0, 0};
  Size grownTo_;
};

X11Displays::X11Displays(std::shared_ptr<X11Connection> x) : x_(std::move(x)) {
  if (x_->has(&xcb_randr_id)) {
    xcb_randr_select_input(x_->events(), x_->root(),
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    xcb_flush(x_->events());
  }
  // A virtual display a host before this one left behind.
  for (const auto& m : readMonitors(*x_))
    if (!m.output && m.name.rfind(parkingNamePrefix, 0) == 0) deleteMonitor(*x_, m.id & ~nameBit);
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
  if (!x_->alive()) return {};
  std::vector<XMonitor> out = readMonitors(*x_);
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

uint32_t X11Displays::vendorNumber(DisplayID id) {
  std::lock_guard l(observers_->mutex);
  auto it = observers_->made.find(id);
  return it == observers_->made.end() ? 0 : it->second.vendorID;
}

uint32_t X11Displays::modelNumber(DisplayID id) {
  std::lock_guard l(observers_->mutex);
  auto it = observers_->made.find(id);
  return it == observers_->made.end() ? 0 : it->second.productID;
}

uint32_t X11Displays::serialNumber(DisplayID id) {
  std::lock_guard l(observers_->mutex);
  auto it = observers_->made.find(id);
  return it == observers_->made.end() ? 0 : it->second.serialNum;
}

std::shared_ptr<VirtualDisplay> X11Displays::createVirtualDisplay(const VirtualDisplayDescriptor& descriptor) {
  if (!x_->alive() || !x_->has(&xcb_randr_id) || descriptor.maxPixelsWide == 0 || descriptor.maxPixelsHigh == 0)
    return nullptr;
  // Room beside the monitors for the least display, now or once the screen grows.
  const auto list = readMonitors(*x_);
  auto screen = screenSize(*x_);
  auto largest = largestScreen(*x_);
  if (list.empty() || !screen || !largest) return nullptr;
  const Rect used = usedArea(list, kCGNullDirectDisplay);
  if (!spareArea(used, *screen, leastParkingWidth, leastParkingHeight) &&
      !grownScreen(used, *screen, *largest, leastParkingWidth, leastParkingHeight))
    return nullptr;
  const std::string name =
      std::string(parkingNamePrefix) + descriptor.name + "-" + std::to_string(descriptor.serialNum);
  const xcb_atom_t atom = x_->atom(name);
  if (atom == XCB_ATOM_NONE) return nullptr;
  {
    std::lock_guard l(observers_->mutex);
    if (observers_->made.count(atom | nameBit)) return nullptr;
    observers_->made[atom | nameBit] = descriptor;
  }
  return std::make_shared<Parking>(x_, observers_, atom, descriptor);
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
  // A monitor set over part of its output (xrandr --setmonitor) is not shown
  // in the output's modes: its own size is its one mode then.
  const bool shown = std::any_of(out.begin(), out.end(), [&](const DisplayMode& d) {
    return d.width == int64_t(m->bounds.width) && d.height == int64_t(m->bounds.height);
  });
  return shown ? out : fallback();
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
