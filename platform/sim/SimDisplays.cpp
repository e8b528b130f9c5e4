// Displays: bounds and modes, the main display, mirroring transactions and
// the host's virtual displays, with registration and mode-switch delays.
#include <algorithm>

#include "CorvaneCore/Async.h"
#include "platform/sim/SimModel.h"

namespace platform::sim {

SimDisplay* SimMac::State::display(DisplayID id) {
  for (auto& d : displays)
    if (d.id == id) return &d;
  return nullptr;
}

void SimMac::State::settle() {
  auto now = HostClock::now();
  for (auto& d : displays)
    if (d.pendingMode && now >= d.modeAt) {
      d.currentMode = d.pendingMode;
      d.pendingMode = 0;
    }
  if (pendingMain && now >= pendingMain->second) {
    if (display(pendingMain->first)) mainDisplay = pendingMain->first;
    pendingMain.reset();
  }
}

Rect SimMac::State::displayBounds(const SimDisplay& d) const {
  if (HostClock::now() < d.registeredAt) return {};
  auto* m = d.mode();
  if (!m) return {};
  return {d.origin.x, d.origin.y, double(m->width), double(m->height)};
}

std::optional<std::vector<DisplayID>> SimMac::onlineDisplays() {
  std::lock_guard l(s_->mutex);
  if (s_->fault("displays.online")) return std::nullopt;
  s_->settle();
  std::vector<DisplayID> out;
  for (auto& d : s_->displays)
    if (s_->registered(d)) out.push_back(d.id);
  return out;
}

std::optional<std::vector<DisplayID>> SimMac::activeDisplays() {
  std::lock_guard l(s_->mutex);
  if (s_->fault("displays.active")) return std::nullopt;
  s_->settle();
  std::vector<DisplayID> out;
  for (auto& d : s_->displays)
    if (s_->registered(d) && !d.asleep && d.mirrorOf == 0) out.push_back(d.id);
  return out;
}

DisplayID SimMac::mainDisplay() {
  std::lock_guard l(s_->mutex);
  s_->settle();
  return s_->mainDisplay;
}

Rect SimMac::bounds(DisplayID id) {
  std::lock_guard l(s_->mutex);
  s_->settle();
  auto* d = s_->display(id);
  if (!d) return {};
  if (d->mirrorOf) {
    // A mirror shows its master's space.
    if (auto* m = s_->display(d->mirrorOf)) return s_->displayBounds(*m);
  }
  return s_->displayBounds(*d);
}

Rect SimMac::visibleArea(DisplayID id) {
  std::lock_guard l(s_->mutex);
  s_->settle();
  auto* d = s_->display(id);
  if (!d) return {};
  Rect area = s_->displayBounds(*d);
  if (area.isEmpty()) return area;
  // The menu bar and the Dock are the windows of their layers on this display.
  for (auto& w : s_->windows) {
    if (!s_->onScreen(w) || !w.bounds.intersects(area)) continue;
    if (w.layer == WindowLayer::mainMenu && w.bounds.y <= area.y) {
      double cut = w.bounds.maxY() - area.y;
      area.y += cut;
      area.height -= cut;
    } else if (w.layer == WindowLayer::dock) {
      // A Dock wider than high stands at the bottom, else at the left or the right; it takes its
      // part of the screen where it touches that edge.
      if (w.bounds.width >= w.bounds.height) {
        if (w.bounds.maxY() >= area.maxY()) area.height = std::max(0.0, w.bounds.y - area.y);
      } else if (w.bounds.x <= area.x) {
        double cut = std::min(area.width, w.bounds.maxX() - area.x);
        area.x += cut;
        area.width -= cut;
      } else if (w.bounds.maxX() >= area.maxX()) {
        area.width = std::max(0.0, w.bounds.x - area.x);
      }
    }
  }
  return area;
}

uint32_t SimMac::vendorNumber(DisplayID id) {
  std::lock_guard l(s_->mutex);
  auto* d = s_->display(id);
  return d ? d->vendor : 0xFFFFFFFF;
}
uint32_t SimMac::modelNumber(DisplayID id) {
  std::lock_guard l(s_->mutex);
  auto* d = s_->display(id);
  return d ? d->model : 0xFFFFFFFF;
}
uint32_t SimMac::serialNumber(DisplayID id) {
  std::lock_guard l(s_->mutex);
  auto* d = s_->display(id);
  return d ? d->serial : 0;
}
bool SimMac::isBuiltin(DisplayID id) {
  std::lock_guard l(s_->mutex);
  auto* d = s_->display(id);
  return d && d->builtin;
}
std::optional<std::string> SimMac::displayName(DisplayID id) const {
  std::lock_guard l(s_->mutex);
  auto* d = s_->display(id);
  if (!d) return std::nullopt;
  return d->name;
}
bool SimMac::isAsleep(DisplayID id) {
  std::lock_guard l(s_->mutex);
  auto* d = s_->display(id);
  return d && d->asleep;
}
DisplayID SimMac::mirrorsDisplay(DisplayID id) {
  std::lock_guard l(s_->mutex);
  auto* d = s_->display(id);
  return d ? d->mirrorOf : 0;
}

void SimMac::setDisplayAsleep(DisplayID id, bool asleep) {
  std::vector<std::function<void()>> after;
  {
    std::lock_guard l(s_->mutex);
    if (auto* d = s_->display(id)) {
      d->asleep = asleep;
      s_->note(asleep ? "display.sleep" : "display.wake", {{"display", id}});
      s_->changed();
    }
  }
  postAll(s_->ctx, std::move(after));
}

std::vector<DisplayMode> SimMac::copyAllDisplayModes(DisplayID id, bool) {
  std::lock_guard l(s_->mutex);
  s_->settle();
  auto* d = s_->display(id);
  if (!d || !s_->registered(*d)) return {};
  return d->modes;
}

std::optional<DisplayMode> SimMac::copyDisplayMode(DisplayID id) {
  std::lock_guard l(s_->mutex);
  s_->settle();
  auto* d = s_->display(id);
  if (!d || !s_->registered(*d) || !d->mode()) return std::nullopt;
  return *d->mode();
}

CGError SimMac::setDisplayMode(DisplayID id, const DisplayMode& mode) {
  std::vector<std::function<void()>> after;
  CGError result = CGError::success;
  {
    std::lock_guard l(s_->mutex);
    s_->settle();
    auto* d = s_->display(id);
    if (auto f = s_->fault("displays.setMode")) {
      result = CGError(f->code <= 0 ? int32_t(CGError::failure) : int32_t(f->code));
    } else if (!d || !s_->registered(*d)) {
      result = CGError::illegalArgument;
    } else {
      auto it = std::find_if(d->modes.begin(), d->modes.end(), [&](auto& m) { return m.modeId == mode.modeId; });
      if (it == d->modes.end()) {
        result = CGError::illegalArgument;
      } else {
        d->pendingMode = mode.modeId;
        d->modeAt = HostClock::now() + s_->vdModeSwitch;
        s_->note("display.setMode", {{"display", id}, {"width", mode.width}, {"pixelWidth", mode.pixelWidth}});
        auto weak = weak_from_this();
        auto* st = s_.get();
        corvane::schedule(s_->ctx.get_executor(), s_->vdModeSwitch, [weak, st] {
          auto self = weak.lock();
          if (!self) return;
          std::vector<std::function<void()>> later;
          {
            std::lock_guard l2(st->mutex);
            st->settle();
            st->screenChangedLocked(later);
            st->kickStreamsLocked(later);
          }
          postAll(st->ctx, std::move(later));
        });
      }
    }
  }
  postAll(s_->ctx, std::move(after));
  return result;
}

std::optional<Displays::ConfigRef> SimMac::beginConfiguration() {
  std::lock_guard l(s_->mutex);
  if (s_->fault("displays.beginConfiguration")) return std::nullopt;
  auto ref = s_->nextConfig++;
  s_->configs[ref] = {};
  return ref;
}

CGError SimMac::configureMirror(ConfigRef config, DisplayID display, DisplayID master) {
  std::lock_guard l(s_->mutex);
  if (auto f = s_->fault("displays.configureMirror")) return CGError(f->code <= 0 ? 1000 : int32_t(f->code));
  auto it = s_->configs.find(config);
  if (it == s_->configs.end() || !s_->display(display) || (master && !s_->display(master)))
    return CGError::illegalArgument;
  it->second.push_back({display, master});
  return CGError::success;
}

CGError SimMac::cancelConfiguration(ConfigRef config) {
  std::lock_guard l(s_->mutex);
  return s_->configs.erase(config) ? CGError::success : CGError::illegalArgument;
}

CGError SimMac::completeConfiguration(ConfigRef config, ConfigureOption option) {
  std::vector<std::function<void()>> after;
  CGError result = CGError::success;
  {
    std::lock_guard l(s_->mutex);
    auto it = s_->configs.find(config);
    if (it == s_->configs.end()) return CGError::illegalArgument;
    auto pairs = std::move(it->second);
    s_->configs.erase(it);
    if (auto f = s_->fault("displays.completeConfiguration")) {
      result = CGError(f->code <= 0 ? 1000 : int32_t(f->code));
    } else {
      s_->settle();
      for (auto [display, master] : pairs) {
        auto* d = s_->display(display);
        if (!d) continue;
        const DisplayID previousMaster = d->mirrorOf;
        d->mirrorOf = master;
        d->mirrorAppOnly = option == ConfigureOption::forAppOnly;
        s_->note("display.mirror", {{"display", display}, {"master", master},
                                    {"appOnly", option == ConfigureOption::forAppOnly}});
        // When the main display mirrors another, that one becomes main; a
        // mirror re-pointed away from the main master takes main along to its
        // new master; when mirroring ends the mirror takes its place back.
        bool stuck = master && s_->fault("displays.mainSwitch").has_value();
        const bool leavesMain = previousMaster && previousMaster == s_->mainDisplay && previousMaster != master;
        if (master && (s_->mainDisplay == display || leavesMain) && !stuck) {
          s_->pendingMain = {{master, HostClock::now() + s_->mainSwitch}};
        } else if (!master) {
          bool mainIsVirtual = false;
          if (auto* m = s_->display(s_->mainDisplay)) mainIsVirtual = m->isVirtual;
          if (mainIsVirtual || s_->pendingMain) s_->pendingMain = {{display, HostClock::now() + s_->mainSwitch}};
        }
      }
      auto weak = weak_from_this();
      auto* st = s_.get();
      corvane::schedule(s_->ctx.get_executor(), s_->mainSwitch, [weak, st] {
        auto self = weak.lock();
        if (!self) return;
        std::vector<std::function<void()>> later;
        {
          std::lock_guard l2(st->mutex);
          st->settle();
          st->screenChangedLocked(later);
        }
        postAll(st->ctx, std::move(later));
      });
    }
  }
  postAll(s_->ctx, std::move(after));
  return result;
}

// A host-made virtual display: alive while held and until destroy().
class SimVirtualDisplay final : public VirtualDisplay {
 public:
  SimVirtualDisplay(std::weak_ptr<SimMac> mac, SimMac::State* s, DisplayID id, VirtualDisplayDescriptor d)
      : mac_(std::move(mac)), s_(s), id_(id), descriptor_(std::move(d)) {}
  ~SimVirtualDisplay() override { destroy(); }
  DisplayID displayID() const override { return id_; }

  bool applySettings(const VirtualDisplaySettings& settings) override {
    auto mac = mac_.lock();
    if (!mac || destroyed_) return false;
    std::vector<std::function<void()>> after;
    bool ok = true;
    {
      std::lock_guard l(s_->mutex);
      auto* d = s_->display(id_);
      bool refused = settings.modes.empty();
      for (auto& m : settings.modes)
        if (m.width > s_->vdMaxWide || m.height > s_->vdMaxHigh || m.refreshRate > s_->vdMaxRefresh ||
            m.width > descriptor_.maxPixelsWide || m.height > descriptor_.maxPixelsHigh)
          refused = true;
      if (!d || refused || s_->fault("displays.applySettings")) {
        s_->note("display.virtual.refused", {{"display", id_}});
        ok = false;
      } else {
        d->hiDPI = settings.hiDPI && s_->vdHiDPI;
        d->modes.clear();
        int32_t next = 1;
        int32_t largest = 0;
        uint64_t largestArea = 0;
        for (auto& m : settings.modes) {
          DisplayMode one{next++, m.width, m.height, m.width, m.height, m.refreshRate, 0};
          d->modes.push_back(one);
          if (uint64_t(m.width) * m.height > largestArea) {
            largestArea = uint64_t(m.width) * m.height;
            largest = one.modeId;
          }
          if (settings.hiDPI && s_->vdHiDPI)
            d->modes.push_back({next++, m.width / 2, m.height / 2, m.width, m.height, m.refreshRate, 0});
        }
        d->currentMode = largest;
        bool neverRegisters = s_->fault("displays.register").has_value();
        d->registeredAt = neverRegisters ? HostClock::time_point::max() : HostClock::now() + s_->vdRegistration;
        s_->note("display.virtual.settings", {{"display", id_}, {"hiDPI", settings.hiDPI},
                                              {"modes", int64_t(settings.modes.size())}});
        auto weak = mac_;
        auto* st = s_;
        corvane::schedule(s_->ctx.get_executor(), s_->vdRegistration, [weak, st] {
          auto self = weak.lock();
          if (!self) return;
          std::vector<std::function<void()>> later;
          {
            std::lock_guard l2(st->mutex);
            st->screenChangedLocked(later);
          }
          postAll(st->ctx, std::move(later));
        });
      }
    }
    postAll(s_->ctx, std::move(after));
    return ok;
  }

  void destroy() override {
    if (destroyed_) return;
    destroyed_ = true;
    auto mac = mac_.lock();
    if (!mac) return;
    std::vector<std::function<void()>> after;
    {
      std::lock_guard l(s_->mutex);
      auto it = std::find_if(s_->displays.begin(), s_->displays.end(), [&](auto& d) { return d.id == id_; });
      if (it == s_->displays.end()) return;
      Rect gone = s_->displayBounds(*it);
      s_->displays.erase(it);
      for (auto& d : s_->displays)
        if (d.mirrorOf == id_) d.mirrorOf = 0;
      if (s_->mainDisplay == id_ || (s_->pendingMain && s_->pendingMain->first == id_)) {
        s_->pendingMain.reset();
        s_->mainDisplay = 0;
        for (auto& d : s_->displays)
          if (!d.isVirtual) {
            s_->mainDisplay = d.id;
            break;
          }
        if (!s_->mainDisplay && !s_->displays.empty()) s_->mainDisplay = s_->displays.front().id;
      }
      // Windows left on the display move to the main display.
      if (auto* main = s_->display(s_->mainDisplay)) {
        Rect mb = s_->displayBounds(*main);
        for (auto& w : s_->windows)
          if (!gone.isEmpty() && gone.contains(Point{w.bounds.midX(), w.bounds.midY()}))
            w.bounds = Rect{mb.x + 40, mb.y + 60, w.bounds.width, w.bounds.height};
      }
      s_->note("display.virtual.destroy", {{"display", id_}});
      s_->screenChangedLocked(after);
      s_->kickStreamsLocked(after);
    }
    postAll(s_->ctx, std::move(after));
  }

 private:
  std::weak_ptr<SimMac> mac_;
  SimMac::State* s_;
  DisplayID id_;
  VirtualDisplayDescriptor descriptor_;
  bool destroyed_ = false;
};

std::shared_ptr<VirtualDisplay> SimMac::createVirtualDisplay(const VirtualDisplayDescriptor& desc) {
  std::lock_guard l(s_->mutex);
  if (s_->fault("displays.createVirtual") || desc.maxPixelsWide == 0 || desc.maxPixelsHigh == 0 ||
      desc.maxPixelsWide > s_->vdMaxWide || desc.maxPixelsHigh > s_->vdMaxHigh) {
    s_->note("display.virtual.refused", {{"name", desc.name}, {"width", desc.maxPixelsWide},
                                         {"height", desc.maxPixelsHigh}});
    return nullptr;
  }
  SimDisplay d;
  d.id = s_->nextVirtualDisplay++;
  d.name = desc.name;
  d.vendor = desc.vendorID;
  d.model = desc.productID;
  d.serial = desc.serialNum;
  d.isVirtual = true;
  double right = 0;
  for (auto& o : s_->displays)
    if (auto* m = o.mode()) right = std::max(right, o.origin.x + double(m->width));
  d.origin = {right, 0};
  // Not registered until settings are applied.
  d.registeredAt = HostClock::time_point::max();
  s_->displays.push_back(d);
  // A Mac without any display takes the new one as its main display.
  if (!s_->display(s_->mainDisplay)) s_->mainDisplay = d.id;
  s_->note("display.virtual.create", {{"display", d.id}, {"name", desc.name}, {"serial", desc.serialNum},
                                      {"width", desc.maxPixelsWide}, {"height", desc.maxPixelsHigh}});
  return std::make_shared<SimVirtualDisplay>(weak_from_this(), s_.get(), d.id, desc);
}

bool SimMac::declareUserActivity(const std::string& name) {
  std::lock_guard l(s_->mutex);
  if (s_->fault("displays.declareActivity")) return false;
  s_->note("display.activity", {{"name", name}});
  for (auto& d : s_->displays) d.asleep = false;
  s_->changed();
  return true;
}

void SimMac::observeScreenParameters(std::function<void()> fn) {
  std::lock_guard l(s_->mutex);
  s_->screenObservers.push_back(std::move(fn));
}

namespace {

// Main passes to the first real monitor, else to the first display, else none.
void simPickMainDisplay(SimMac::State& s) {
  s.mainDisplay = 0;
  for (auto& d : s.displays)
    if (!d.isVirtual) {
      s.mainDisplay = d.id;
      return;
    }
  if (!s.displays.empty()) s.mainDisplay = s.displays.front().id;
}

}  // namespace

DisplayID SimMac::attachMonitor(Monitor monitor) {
  std::vector<std::function<void()>> after;
  DisplayID id = 0;
  {
    std::lock_guard l(s_->mutex);
    s_->settle();
    SimDisplay d;
    id = 1;
    for (auto& o : s_->displays)
      if (!o.isVirtual) id = std::max(id, o.id + 1);
    d.id = id;
    d.name = monitor.name;
    d.vendor = monitor.vendor;
    d.model = monitor.model;
    d.builtin = monitor.builtin;
    d.origin = monitor.origin;
    if (monitor.modes.empty())
      monitor.modes.push_back({1, 1920, 1080, 1920, 1080, 60, kDisplayModeNativeFlag});
    int32_t next = 1;
    for (auto& m : monitor.modes) {
      m.modeId = next++;
      d.modes.push_back(m);
    }
    d.currentMode = d.modes.front().modeId;
    d.registeredAt = HostClock::time_point::min();
    s_->displays.push_back(d);
    if (!s_->display(s_->mainDisplay)) s_->mainDisplay = id;
    s_->note("display.attach", {{"display", id}, {"vendor", monitor.vendor}, {"model", monitor.model}});
    s_->screenChangedLocked(after);
  }
  postAll(s_->ctx, std::move(after));
  return id;
}

DisplayID SimMac::attachPlaceholderDisplay(Point origin) {
  Monitor placeholder;
  placeholder.name = "Virtual Display";
  placeholder.vendor = 0x56495254;  // "VIRT"
  placeholder.model = 0x44495350;   // "DISP"
  placeholder.origin = origin;
  return attachMonitor(std::move(placeholder));
}

bool SimMac::detachDisplay(DisplayID id) {
  std::vector<std::function<void()>> after;
  {
    std::lock_guard l(s_->mutex);
    s_->settle();
    auto it = std::find_if(s_->displays.begin(), s_->displays.end(), [&](auto& d) { return d.id == id; });
    if (it == s_->displays.end()) return false;
    const Rect gone = s_->displayBounds(*it);
    s_->displays.erase(it);
    for (auto& d : s_->displays)
      if (d.mirrorOf == id) d.mirrorOf = 0;
    if (s_->mainDisplay == id) {
      s_->pendingMain.reset();
      simPickMainDisplay(*s_);
    }
    if (auto* main = s_->display(s_->mainDisplay)) {
      const Rect mb = s_->displayBounds(*main);
      for (auto& w : s_->windows)
        if (!gone.isEmpty() && gone.contains(Point{w.bounds.midX(), w.bounds.midY()}))
          w.bounds = Rect{mb.x + 40, mb.y + 60, w.bounds.width, w.bounds.height};
    }
    s_->note("display.detach", {{"display", id}});
    s_->screenChangedLocked(after);
    s_->kickStreamsLocked(after);
  }
  postAll(s_->ctx, std::move(after));
  return true;
}

bool SimMac::moveDisplay(DisplayID id, Point origin, bool carryWindows) {
  std::vector<std::function<void()>> after;
  {
    std::lock_guard l(s_->mutex);
    s_->settle();
    auto* d = s_->display(id);
    if (!d) return false;
    const Rect old = s_->displayBounds(*d);
    const double dx = origin.x - d->origin.x, dy = origin.y - d->origin.y;
    d->origin = origin;
    if (carryWindows && !old.isEmpty())
      for (auto& w : s_->windows)
        if (old.contains(Point{w.bounds.midX(), w.bounds.midY()})) w.bounds = w.bounds.offsetBy(dx, dy);
    s_->note("display.move", {{"display", id}, {"x", origin.x}, {"y", origin.y}});
    s_->screenChangedLocked(after);
    s_->kickStreamsLocked(after);
  }
  postAll(s_->ctx, std::move(after));
  return true;
}

void SimMac::openWindowsOn(Pid pid, DisplayID display) {
  std::lock_guard l(s_->mutex);
  if (auto* r = s_->runningApp(pid)) r->newWindowDisplay = display;
}

std::optional<WindowNumber> SimMac::openWindow(Pid pid, const std::string& title) {
  std::vector<std::function<void()>> after;
  std::optional<WindowNumber> opened;
  {
    std::lock_guard l(s_->mutex);
    s_->settle();
    if (auto* r = s_->runningApp(pid)) opened = s_->openWindowLocked(*r, title, &after);
    if (opened) s_->changed();
  }
  postAll(s_->ctx, std::move(after));
  return opened;
}

void SimMac::setVirtualDisplayLimits(uint32_t w, uint32_t h, double rate) {
  std::lock_guard l(s_->mutex);
  s_->vdMaxWide = w;
  s_->vdMaxHigh = h;
  s_->vdMaxRefresh = rate;
}

void SimMac::setVirtualDisplaysHiDPI(bool offered) {
  std::lock_guard l(s_->mutex);
  s_->vdHiDPI = offered;
}

void SimMac::setVirtualDisplayDelays(HostClock::duration registration, HostClock::duration modeSwitch,
                                     HostClock::duration mainSwitch) {
  std::lock_guard l(s_->mutex);
  s_->vdRegistration = registration;
  s_->vdModeSwitch = modeSwitch;
  s_->mainSwitch = mainSwitch;
}

void SimMac::endHostProcess() {
  std::vector<std::function<void()>> after;
  {
    std::lock_guard l(s_->mutex);
    s_->settle();
    for (auto& d : s_->displays)
      if (d.mirrorOf && d.mirrorAppOnly) {
        if (auto* m = s_->display(d.mirrorOf); m && s_->mainDisplay == m->id) s_->mainDisplay = d.id;
        d.mirrorOf = 0;
        d.mirrorAppOnly = false;
      }
    DisplayID main = s_->mainDisplay;
    s_->displays.erase(std::remove_if(s_->displays.begin(), s_->displays.end(), [](auto& d) { return d.isVirtual; }),
                       s_->displays.end());
    if (!s_->display(main)) s_->mainDisplay = s_->displays.empty() ? 0 : s_->displays.front().id;
    s_->pendingMain.reset();
    s_->note("host.ended", {});
    s_->screenChangedLocked(after);
  }
  postAll(s_->ctx, std::move(after));
}

}  // namespace platform::sim
