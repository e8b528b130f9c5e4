// The parking display's life: made on demand, kept while a tab is parked on it
// or the Mac has no monitor, followed when macOS moves it, removed after a
// grace once unused. Part of WindowGeometry.
#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <cmath>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Geometry/WindowGeometry.h"
#include "CorvaneEngine/Rodazi/AgentWorkspace.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"
#include "CorvanePrivate/CorvaneVirtualDisplay.h"

namespace corvane {

namespace {

std::string parkingWhole(double v) { return std::to_string(static_cast<int64_t>(v)); }

}  // namespace

std::optional<platform::DisplayID> WindowGeometry::virtualDisplayID() const {
  const auto box = virtualState.read([](const VirtualState& s) { return s.box; });
  if (!box || !box->display) return std::nullopt;
  const auto id = box->display->displayID();
  return id ? std::optional<platform::DisplayID>(id) : std::nullopt;
}

std::optional<platform::Rect> WindowGeometry::virtualBounds() const {
  return virtualState.read([](const VirtualState& s) -> std::optional<platform::Rect> {
    if (!s.box) return std::nullopt;
    return s.bounds;
  });
}

bool WindowGeometry::hasMonitor() const {
  return services_.displays && DisplayInventory::hasMonitor(onlineScreens(*services_.displays));
}

bool WindowGeometry::anyParkedOnVirtual() const {
  std::vector<std::optional<ParkingSpot>> spots;
  for (const auto& tab : tabs()) spots.push_back(tab->parking);
  return ParkingSpot::anyVirtual(spots);
}

std::shared_ptr<CorvaneVirtualDisplay> WindowGeometry::makeVirtualDisplay(uint32_t pixelWidth, uint32_t pixelHeight) {
  const double rate = std::max(static_cast<double>(core_.config.fps), leastRefreshRate);
  auto made = CorvaneVirtualDisplay::make(services_.displays, std::string(parkingName), pixelWidth, pixelHeight, rate);
  if (made || !(rate > leastRefreshRate)) return made;
  core_.log("display virtual a " + parkingWhole(rate) + " Hz recusado · tentando " + parkingWhole(leastRefreshRate));
  return CorvaneVirtualDisplay::make(services_.displays, std::string(parkingName), pixelWidth, pixelHeight,
                                     leastRefreshRate);
}

boost::asio::awaitable<std::optional<platform::Rect>> WindowGeometry::ensureVirtualDisplay() {
  const auto live = virtualState.read([](const VirtualState& s) -> std::optional<platform::Rect> {
    if (s.box && s.bounds.width > 0) return s.bounds;
    return std::nullopt;
  });
  if (live) co_return live;

  // Only one first creation runs; a caller that comes while it runs takes its result.
  std::shared_ptr<Creation> creation;
  bool first = false;
  creating_.with([&](std::shared_ptr<Creation>& running) {
    if (!running) {
      running = std::make_shared<Creation>();
      first = true;
    }
    creation = running;
  });
  if (!first) {
    while (!creating_.read([&](const std::shared_ptr<Creation>&) { return creation->done; }))
      (void)co_await after(creationPoll);
    co_return creating_.read([&](const std::shared_ptr<Creation>&) { return creation->result; });
  }
  auto result = co_await createVirtualDisplay();
  creating_.with([&](std::shared_ptr<Creation>& running) {
    creation->result = result;
    creation->done = true;
    if (running == creation) running.reset();
  });
  co_return result;
}

boost::asio::awaitable<std::optional<platform::Rect>> WindowGeometry::createVirtualDisplay() {
  auto display = makeVirtualDisplay(tallWidth, tallHeight);
  if (!display) display = makeVirtualDisplay(squareWidth, squareHeight);
  if (!display) {
    core_.log("não consegui criar o display virtual");
    co_return std::nullopt;
  }
  auto& displays = *services_.displays;
  const platform::DisplayID id = display->displayID();
  platform::Rect bounds = displays.bounds(id);
  for (int looks = 1; !(bounds.width > 0) && looks < boundsLooks; ++looks) {
    (void)co_await after(lookEvery);
    bounds = displays.bounds(id);
  }
  if (!(bounds.width > 0)) {
    core_.log("display virtual não registrou bounds");
    display->destroy();
    co_return std::nullopt;
  }
  const bool hiDPI = co_await display->switchToHiDPI();
  // A display that never reaches the 2x width (one listing only 1x modes) is
  // taken all the same once the reads run out.
  for (int looks = 0; looks < hiDPILooks; ++looks) {
    (void)co_await after(lookEvery);
    bounds = displays.bounds(id);
    if (bounds.width == hiDPIWidth) break;
  }
  core_.log("display virtual " + parkingWhole(bounds.width) + "x" + parkingWhole(bounds.height) + " pt · HiDPI " +
            (hiDPI ? "2x" : "indisponível (1x)") + " · " + parkingWhole(display->currentRefreshRate()) +
            " Hz (pedido " + parkingWhole(display->requestedRefreshRate()) + ")");
  auto box = std::make_shared<DisplayBox>(DisplayBox{display});
  virtualState.with([&](VirtualState& s) {
    s.box = box;
    s.bounds = bounds;
  });
  sweepIntruders(std::string(createdReason), {std::chrono::seconds(1), std::chrono::seconds(3)});
  co_return bounds;
}

boost::asio::awaitable<std::optional<ParkingSpot>> WindowGeometry::realScreenSpot() {
  if (!services_.displays) co_return std::nullopt;
  auto& displays = *services_.displays;
  const auto owner = DisplayInventory::ownerMonitor(displays.mainDisplay(), onlineScreens(displays));
  if (!owner) {
    core_.log("janelas na tela do Mac · sem monitor físico · vão ao display virtual");
    co_return std::nullopt;
  }
  const platform::Rect full = displays.bounds(owner->id);
  const auto visible =
      co_await AgentWorkspace::visibleAreaOnMain(core_.mainQueue().executor(), displays, {full.midX(), full.midY()});
  const platform::Rect usable = ParkingSpot::usable(visible, full);
  core_.log("janelas na tela do Mac · monitor " + std::to_string(owner->id) + " " + parkingWhole(usable.width) + "x" +
            parkingWhole(usable.height) + " pt em (" + parkingWhole(usable.x) + "," + parkingWhole(usable.y) +
            ") · sem display virtual");
  co_return ParkingSpot{WindowPlace::realScreen, owner->id, usable};
}

boost::asio::awaitable<void> WindowGeometry::syncVirtualDisplay() {
  const bool exists = virtualState.read([](const VirtualState& s) { return s.box != nullptr; });
  if (hasMonitor()) {
    if (exists) destroyVirtualDisplayIfUnused(false);
    co_return;
  }
  if (exists) co_return;
  core_.log("sem monitor físico · display virtual mantido");
  (void)co_await ensureVirtualDisplay();
}

void WindowGeometry::destroyVirtualDisplayIfUnused(bool now) {
  if (!virtualState.read([](const VirtualState& s) { return s.box != nullptr; })) return;
  const int64_t generation = displayRemoval.with([](int64_t& g) { return ++g; });
  if (!hasMonitor() || anyParkedOnVirtual()) return;
  if (now) {
    core_.log("dono no Mac · display virtual sem janela no Vorn sai agora");
    removeVirtualDisplay(generation);
    return;
  }
  core_.log("display virtual sem janela no Vorn · sai em " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(removalGrace).count()) +
            " s se nenhuma abrir");
  // Never kept nor cancelled: the generation makes it harmless once a later decision was taken.
  std::weak_ptr<WindowGeometry> weak = weak_from_this();
  boost::asio::co_spawn(
      core_.context,
      [weak, generation]() -> boost::asio::awaitable<void> {
        // The grace counts a sleep of the Mac: one slept through ends at wake.
        (void)co_await afterCountingSleep(removalGrace);
        auto self = weak.lock();
        if (!self) co_return;
        self->core_.serial.enqueue([weak, generation]() -> boost::asio::awaitable<void> {
          if (auto geometry = weak.lock()) geometry->removeVirtualDisplay(generation);
          co_return;
        });
      },
      boost::asio::detached);
}

void WindowGeometry::removeVirtualDisplay(int64_t ifStill) {
  if (displayRemoval.get() != ifStill) return;
  if (!hasMonitor() || anyParkedOnVirtual()) return;
  core_.log("display virtual removido");
  auto box = virtualState.with([](VirtualState& s) {
    s.bounds = {};
    return std::exchange(s.box, nullptr);
  });
  if (box && box->display) box->display->destroy();
}

WindowGeometry::CaptureSettings WindowGeometry::captureSettings(const Tab& tab) const {
  if (tab.isActive()) {
    const auto target = services_.captureTarget ? services_.captureTarget(tab) : std::nullopt;
    double fps = services_.effectiveFps ? services_.effectiveFps(tab).value_or(double(core_.config.fps))
                                        : double(core_.config.fps);
    if (auto cap = services_.fpsCap ? services_.fpsCap(tab) : std::nullopt; cap && *cap < fps) fps = *cap;
    return {target.value_or(core_.config.width), static_cast<int64_t>(fps)};
  }
  if (services_.galleryIsOpen && services_.galleryIsOpen()) {
    const auto held = services_.agentHeldTabIds ? services_.agentHeldTabIds() : std::set<int64_t>{};
    if (held.count(tab.id)) return {640, 2};
  }
  return {300, 1};
}

std::optional<int64_t> WindowGeometry::macPointWidth(const Tab& tab) const {
  if (tab.adapter && tab.adapter->savedElement())
    return static_cast<int64_t>(std::llround(tab.adapter->currentWidth().value_or(0)));
  if (tab.id == EngineCore::displayTabId && services_.displays)
    return static_cast<int64_t>(std::llround(services_.displays->bounds(services_.displays->mainDisplay()).width));
  if (tab.info) return tab.info->width;
  return std::nullopt;
}

std::optional<platform::DisplayID> WindowGeometry::parkingDisplayID(const Tab& tab) const {
  if (tab.parking && tab.parking->place == WindowPlace::realScreen) return tab.parking->displayID;
  return virtualDisplayID();
}

boost::asio::awaitable<void> WindowGeometry::reseatParkedWindows(std::string reason) {
  const auto [box, old] = virtualState.read([](const VirtualState& s) { return std::pair(s.box, s.bounds); });
  if (!box || !box->display || !services_.displays) co_return;
  const platform::Rect now = services_.displays->bounds(box->display->displayID());
  const auto delta = DisplayShift::delta(old, now);
  if (!delta) co_return;
  virtualState.with([&](VirtualState& s) {
    if (s.box == box) s.bounds = now;
  });
  core_.log("display virtual mudou de lugar (" + reason + ") · (" + parkingWhole(old.x) + "," + parkingWhole(old.y) +
            ") → (" + parkingWhole(now.x) + "," + parkingWhole(now.y) + ")");

  for (const auto& tab : tabs()) {
    if (!tab->adapter) continue;
    if (tab->parking && tab->parking->place == WindowPlace::realScreen) continue;
    auto& adapter = *tab->adapter;
    adapter.shiftHome(delta->width, delta->height);
    const auto frame = adapter.currentFrame();
    if (!frame) continue;
    platform::Point at = frame->origin();
    if (const auto origin = DisplayShift::windowOrigin(*frame, *delta, now)) {
      const bool placed = adapter.place(platform::Rect{origin->x, origin->y, frame->width, frame->height});
      core_.log("aba " + std::to_string(tab->id) + " '" +
                (tab->info ? tab->info->app : std::string(Tab::noWindowApp)) + "' acompanha o display · janela para (" +
                parkingWhole(origin->x) + "," + parkingWhole(origin->y) + ") · " + (placed ? "ok" : "recusado"));
      if (placed) at = *origin;
    }
    if (!tab->isStarted() || !tab->capturer) continue;
    const auto settings = captureSettings(*tab);
    auto resized = co_await tab->capturer->resize(platform::Rect{at.x, at.y, frame->width, frame->height},
                                                  static_cast<int>(settings.width), static_cast<int>(settings.fps));
    if (!resized) {
      core_.log("aba " + std::to_string(tab->id) + ": erro ao refazer a captura depois do display mudar: " +
                resized.failure().description());
      continue;
    }
    tab->noteCaptured(resized.value().width, resized.value().height);
    if (services_.applyQuality) co_await services_.applyQuality(tab);
    if (tab->isActive() && services_.announce) services_.announce(tab);
  }
}

}  // namespace corvane
