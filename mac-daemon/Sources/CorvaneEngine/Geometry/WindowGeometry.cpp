#include "CorvaneEngine/Geometry/WindowGeometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "CorvaneCore/Adapt/CaptureWidth.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"

namespace corvane {

std::shared_ptr<WindowGeometry> WindowGeometry::make(EngineCore& core, Services services) {
  std::shared_ptr<WindowGeometry> geometry(new WindowGeometry(core, std::move(services)));
  geometry->join();
  return geometry;
}

WindowGeometry::WindowGeometry(EngineCore& core, Services services) : core_(core), services_(std::move(services)) {
  loadWidthLedger();
}

void WindowGeometry::join() {
  std::weak_ptr<WindowGeometry> weak = weak_from_this();
  core_.hooks.observeScreens = [weak] {
    if (auto self = weak.lock()) self->observeScreens();
  };
  core_.hooks.destroyVirtualDisplayIfUnused = [weak](bool now) {
    if (auto self = weak.lock()) self->destroyVirtualDisplayIfUnused(now);
  };
  core_.hooks.widthLedgerLoadError = [weak]() -> std::optional<std::string> {
    auto self = weak.lock();
    return self ? self->widthLedgerLoadError() : std::nullopt;
  };
  joinScaleSteps();
  joinDesktopShape();
  core_.route(ClientKind::windowPlace, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* asked = message.as<client::WindowPlace>();
    if (self && asked) self->noteWindowPlace(asked->place, viewer);
  });
}

std::vector<std::shared_ptr<Tab>> WindowGeometry::tabs() const {
  auto* list = services_.windowTabs ? services_.windowTabs() : nullptr;
  return list ? list->tabs() : std::vector<std::shared_ptr<Tab>>{};
}

// ---- Screens and native base --------------------------------------------------------------

void WindowGeometry::observeScreens() {
  refreshNativeBase();
  // Without the display facility there are no screens to follow.
  if (!services_.displays) return;
  std::weak_ptr<WindowGeometry> weak = weak_from_this();
  // A Mac started without any monitor gets its parking display at once.
  core_.serial.enqueue([weak]() -> boost::asio::awaitable<void> {
    if (auto self = weak.lock()) co_await self->syncVirtualDisplay();
  });
  // The observer stays for the life of the platform; once the component is gone it does nothing.
  // Each notice is handled on the main queue, whatever thread it came on, so two screen changes
  // never read and swap the native base at once.
  services_.displays->observeScreenParameters([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->core_.mainQueue().post([weak] {
      auto self = weak.lock();
      if (!self) return;
      self->refreshNativeBase();
      self->core_.serial.enqueue([weak]() -> boost::asio::awaitable<void> {
        if (auto geometry = weak.lock()) co_await geometry->syncVirtualDisplay();
        if (auto geometry = weak.lock()) co_await geometry->reseatParkedWindows(std::string(screensChanged));
      });
    });
  });
}

std::string WindowGeometry::ladderLine(int64_t base) {
  std::string widths;
  for (double divisor : ladderDivisors) {
    const auto step = std::max<int64_t>(1, static_cast<int64_t>(std::round(static_cast<double>(base) / divisor)));
    if (!widths.empty()) widths += "/";
    widths += std::to_string(step);
  }
  return "nativo " + std::to_string(base) + " px · 1×…10× = " + widths + " pt";
}

void WindowGeometry::refreshNativeBase() {
  std::optional<int64_t> next;
  if (services_.nativeBaseReader) next = services_.nativeBaseReader();
  else if (services_.displays) next = readNativeBase(*services_.displays);
  const auto previous = nativeBase.exchange(next);
  if (previous == next) return;
  core_.log(std::string("base da escala · ") + (next ? ladderLine(*next) : "sem monitor · área do aparelho"));
}

std::vector<DisplayInventory::Screen> WindowGeometry::onlineScreens(platform::Displays& displays) {
  std::vector<DisplayInventory::Screen> out;
  const auto ids = displays.onlineDisplays();
  if (!ids) return out;
  for (platform::DisplayID id : *ids)
    out.push_back({id, displays.vendorNumber(id), displays.modelNumber(id), displays.isBuiltin(id)});
  return out;
}

std::optional<int64_t> WindowGeometry::readNativeBase(platform::Displays& displays) {
  const auto owner = DisplayInventory::ownerMonitor(displays.mainDisplay(), onlineScreens(displays));
  if (!owner) return std::nullopt;
  std::vector<NativeBase::Mode> modes;
  for (const auto& m : displays.copyAllDisplayModes(owner->id, true))
    modes.push_back({m.width, m.pixelWidth, m.isNative()});
  return NativeBase::width(modes);
}

platform::Size WindowGeometry::currentScreen() const {
  const auto active = core_.activeViewer.get();
  if (!active) return {};
  const auto record = core_.viewer(*active);
  if (!record || !record->screen) return {};
  return {record->screen->width, record->screen->height};
}

int64_t WindowGeometry::captureWidth(double forWindowWidth, std::optional<int64_t> viewerPixels) const {
  int64_t viewer = 0;
  if (viewerPixels) {
    viewer = std::max<int64_t>(1, *viewerPixels);
  } else {
    const double screen = currentScreen().width;
    viewer = screen > 0 ? static_cast<int64_t>(screen) : defaultViewerWidth;
  }
  const int64_t own = pixelsPerPoint() * static_cast<int64_t>(forWindowWidth);
  const int64_t width = std::min(viewer, own);
  return width - width % 2;
}

int64_t WindowGeometry::pixelsPerPoint() const {
  if (!services_.displays) return 2;
  auto& displays = *services_.displays;
  const auto ids = displays.activeDisplays();
  bool answered = false;
  for (platform::DisplayID id : ids.value_or(std::vector<platform::DisplayID>{})) {
    const auto mode = displays.copyDisplayMode(id);
    if (!mode) continue;
    if (mode->isHiDPI()) return 2;
    answered = true;
  }
  return answered ? 1 : 2;
}

// ---- Parking spots --------------------------------------------------------------------------

WindowPlace WindowGeometry::windowPlace(std::optional<ViewerId> viewer) const {
  const auto record = viewer ? core_.viewer(*viewer) : std::nullopt;
  if (!record) return WindowPlace::chosen(std::nullopt, std::nullopt);
  return WindowPlace::chosen(record->windowPlace,
                             record->role ? std::optional<std::string_view>(*record->role) : std::nullopt);
}

void WindowGeometry::noteWindowPlace(WindowPlace place, ViewerId viewer) {
  const auto role = core_.viewerRole(viewer);
  if (!WindowPlace::choosable(role ? std::optional<std::string_view>(*role) : std::nullopt)) {
    core_.log("lugar das janelas ignorado · o papel " + role.value_or("-") + " não escolhe");
    return;
  }
  core_.withViewer(viewer, [&](Viewer& record) { record.windowPlace = place; });
  core_.log("lugar das janelas: " + core_.deviceName(viewer) + " · " + std::string(place.label()) +
            " · vale para as próximas janelas");
}

boost::asio::awaitable<std::optional<ParkingSpot>> WindowGeometry::parkingSpot(WindowPlace place) {
  if (place == WindowPlace::realScreen) {
    if (auto spot = co_await realScreenSpot()) co_return spot;
  }
  const auto bounds = co_await ensureVirtualDisplay();
  const auto id = bounds ? virtualDisplayID() : std::nullopt;
  if (id) co_return ParkingSpot{WindowPlace::virtualDisplay, *id, *bounds};
  // No virtual display could be made (a screen with no room beside its
  // monitors that cannot grow): the window stays on the owner's monitor
  // rather than being refused.
  if (place == WindowPlace::realScreen) co_return std::nullopt;
  core_.log("sem display virtual · a janela fica no monitor do dono");
  co_return co_await realScreenSpot();
}

std::vector<int64_t> WindowGeometry::adaptedSlots(WindowPlace on) const {
  std::vector<std::pair<int64_t, std::optional<ParkingSpot>>> entries;
  for (const auto& tab : tabs()) entries.emplace_back(tab->slot, tab->parking);
  return ParkingSpot::slots(entries, on);
}

}  // namespace corvane
