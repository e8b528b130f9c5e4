// A tab's Mac window takes the shape and width of the device's screen area,
// and its capture follows. Part of WindowGeometry.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Policies/AspectGuard.h"
#include "CorvaneCore/Policies/ViewportGeometry.h"
#include "CorvaneCore/Policies/VirtualLayout.h"
#include "CorvaneCore/Policies/WindowSettle.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneCore/Policies/AspectGuard.h"
#include "CorvaneEngine/Geometry/WindowGeometry.h"
#include "CorvaneEngine/Sessions/DisplayWaker.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"

namespace corvane {

namespace fitfile {

std::string whole(double v) { return std::to_string(static_cast<int64_t>(std::llround(v))); }
std::string cut(double v) { return std::to_string(static_cast<int64_t>(v)); }

// Three decimals with a point, whatever the process locale says.
std::string threeDecimals(double v) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 3);
  return ec == std::errc() ? std::string(buffer, end) : std::string("nan");
}

int64_t millis(HostClock::duration d) {
  return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

std::optional<int64_t> modePixels(platform::Displays& displays, platform::DisplayID id) {
  auto mode = displays.copyDisplayMode(id);
  if (!mode) return std::nullopt;
  return static_cast<int64_t>(mode->pixelWidth);
}

}  // namespace fitfile

// ---- Area and base ------------------------------------------------------------------------

double WindowGeometry::currentAreaWidth() const {
  if (auto area = driverAreaWidth(); area && *area > 0) return static_cast<double>(*area);
  const double screen = currentScreen().width;
  if (screen > 0) return screen;
  return static_cast<double>(unknownAreaWidth);
}

std::optional<int64_t> WindowGeometry::driverAreaWidth() const {
  const auto active = core_.activeViewer.get();
  if (!active) return std::nullopt;
  const auto record = core_.viewer(*active);
  return record ? record->areaWidth : std::nullopt;
}

int64_t WindowGeometry::desktopAreaPixels() const {
  int64_t best = 0;
  for (const auto& [id, v] : core_.viewerState.get())
    if (v.focusedTab == EngineCore::displayTabId && !v.isAgent() && v.areaWidth && *v.areaWidth > best)
      best = *v.areaWidth;
  return best > 0 ? best : static_cast<int64_t>(currentAreaWidth());
}

int64_t WindowGeometry::desktopCaptureWidth(int64_t scale) const {
  if (auto shaped = liveDesktopShape()) return shaped->captureWidth();
  return displayCaptureWidth(scale);
}

int64_t WindowGeometry::displayCaptureWidth(int64_t scale) const {
  if (!core_.trials.usesRealScreen) return DisplayWaker::displayCaptureWidth(core_.config.width, scale);
  const auto choice = realScreenChoice(scale);
  core_.log(choice.line());
  return choice.width;
}

RealScreenWidth WindowGeometry::realScreenChoice(int64_t scale) const {
  std::optional<int64_t> native;
  std::optional<int64_t> display;
  if (auto& displays = services_.displays) {
    if (auto owner = DisplayInventory::ownerMonitor(displays->mainDisplay(), onlineScreens(*displays)))
      native = fitfile::modePixels(*displays, owner->id).value_or(0);
    std::optional<platform::DisplayID> shown = services_.desktopDisplayID ? services_.desktopDisplayID() : std::nullopt;
    display = fitfile::modePixels(*displays, shown.value_or(displays->mainDisplay()));
  }
  return RealScreenWidth::choose(native, display, desktopAreaPixels(), scale,
                                 RealScreenWidth::ceilingFor(core_.config.width));
}

std::optional<int64_t> WindowGeometry::scaleBase(std::optional<ViewerId> viewer) const {
  if (!viewer) return std::nullopt;
  const auto record = core_.viewer(*viewer);
  if (!record || record->protocolVersion < baseProtocol) return std::nullopt;
  return nativeBase.get();
}

double WindowGeometry::fallbackAspect(const Tab& tab) const {
  if (auto* list = services_.windowTabs ? services_.windowTabs() : nullptr)
    if (auto last = list->lastAspect.get()) return *last;
  const auto s = tab.state.get();
  return static_cast<double>(std::max<int64_t>(1, s.fullHeight)) / static_cast<double>(std::max<int64_t>(1, s.fullWidth));
}

double WindowGeometry::scaleShape(const Tab& tab, std::optional<ViewerId> viewer) const {
  if (scaleBase(viewer)) {
    const auto record = core_.viewer(*viewer);
    if (record && record->areaAspect) return *record->areaAspect;
  }
  return fallbackAspect(tab);
}

platform::Rect WindowGeometry::parkingBounds(const Tab& tab) const {
  if (tab.parking && tab.parking->place == WindowPlace::realScreen) return tab.parking->bounds;
  return virtualState.get().bounds;
}

double WindowGeometry::widthFromArea(double areaWidth, int64_t scale, const platform::Rect& parking, int64_t slot,
                                     std::optional<int64_t> base, double aspect) {
  if (base) return ViewportGeometry::scaledWidth(static_cast<double>(*base), scale, parking, slot, aspect);
  const auto divisor = std::clamp<int64_t>(scale, minScaleDivisor, maxScaleDivisor);
  double width = std::max(1.0, std::round(areaWidth / static_cast<double>(divisor)));
  const double limit = VirtualLayout::maxWindowWidth(parking, slot);
  if (limit > 0 && limit < width) width = limit;
  return width;
}

int64_t WindowGeometry::nominalWidthFor(int64_t areaWidth, double landedWidth, int64_t pixelsPerPoint) {
  const int64_t own = std::max<int64_t>(1, pixelsPerPoint) * static_cast<int64_t>(landedWidth);
  const int64_t width = std::min(std::max<int64_t>(1, areaWidth), own);
  return width - width % 2;
}

bool WindowGeometry::agentHolds(const std::vector<ViewerId>& viewers) const {
  for (ViewerId id : viewers)
    if (core_.viewerIsAgent(id)) return true;
  return false;
}

std::optional<platform::Rect> WindowGeometry::windowBounds(int64_t windowId) const {
  if (services_.windowBounds) return services_.windowBounds(windowId);
  if (!services_.windowServer || windowId <= 0) return std::nullopt;
  auto list = services_.windowServer->copyWindowInfo(platform::kCGWindowListOptionIncludingWindow,
                                                     static_cast<platform::WindowNumber>(windowId));
  if (!list || list->empty()) return std::nullopt;
  return list->front().bounds();
}

// ---- Activation ------------------------------------------------------------------------------

std::optional<FitTarget> WindowGeometry::activationFit(const Tab& tab) const {
  std::vector<Viewer> focused;
  for (const auto& [id, v] : core_.viewerState.get())
    if (v.focusedTab == tab.id && !v.isAgent()) focused.push_back(v);
  if (focused.size() != 1 || !focused.front().areaWidth) return std::nullopt;
  const auto& viewer = focused.front();
  std::optional<ViewerId> key;
  for (const auto& [id, v] : core_.viewerState.get())
    if (v.focusedTab == tab.id && !v.isAgent()) key = id;
  const int64_t scale = tab.state.get().scale;
  std::optional<FitTarget> target;
  if (*viewer.areaWidth > 0 && viewer.areaAspect && *viewer.areaAspect > 0)
    target = FitTarget{*viewer.areaWidth, *viewer.areaAspect, scale, scaleBase(key)};
  if (!FitTarget::needsFit(tab.adapter != nullptr, tab.fitted.get().target, target)) return std::nullopt;
  return target;
}

// ---- The fit ---------------------------------------------------------------------------------

std::optional<double> WindowGeometry::captureFps(const Tab& tab) const {
  const auto effective = services_.effectiveFps ? services_.effectiveFps(tab) : std::nullopt;
  const auto cap = services_.fpsCap ? services_.fpsCap(tab) : std::nullopt;
  if (effective && cap) return std::min(*effective, *cap);
  return effective ? effective : cap;
}

void WindowGeometry::announceTab(const std::shared_ptr<Tab>& tab, std::optional<int64_t> seq) const {
  if (services_.announceViewport) return services_.announceViewport(tab, seq);
  broadcastTabs();
}

void WindowGeometry::broadcastTabs() const {
  if (auto* list = services_.windowTabs ? services_.windowTabs() : nullptr) list->broadcastSnapshot();
}

boost::asio::awaitable<bool> WindowGeometry::fitToArea(std::shared_ptr<Tab> tab, std::shared_ptr<WindowAdapter> adapter,
                                                       int64_t windowId, int64_t areaWidth, double aspect,
                                                       std::optional<int64_t> seq, bool announces,
                                                       std::optional<int64_t> base) {
  if (!tab || !adapter) co_return false;
  const std::string label =
      seq ? "viewport " + std::to_string(*seq) : "ajuste da aba " + std::to_string(tab->id) + " na ativação";
  if (!adapter->isResizable()) {
    if (announces) {
      announceTab(tab, seq);
      if (services_.refreshActiveVideo) services_.refreshActiveVideo("viewport confirmado", tab);
    }
    core_.log(label + ": janela de tamanho fixo · só confirmado");
    co_return false;
  }
  const auto started = HostClock::now();
  // No frame of the old shape reaches the device while the window changes.
  if (tab->capturer) tab->capturer->mute();

  const int64_t scale = tab->state.get().scale;
  const double computed =
      widthFromArea(static_cast<double>(areaWidth), scale, parkingBounds(*tab), tab->slot, base, aspect);
  const auto minimumBefore = adapter->learnedMinimumWidth();
  const double target = std::max(computed, minimumBefore.value_or(0));
  if (target != computed)
    core_.log(label + ": " + fitfile::cut(computed) + " pt fica em " + fitfile::cut(target) +
              " pt, o mínimo da janela");

  std::optional<platform::Rect> given;
  const auto current = adapter->currentWidth();
  if (adapter->savedElement() && current && std::abs(*current - target) > widthTolerance)
    given = co_await adapter->applyWidth(target, aspect, false);
  else
    given = co_await adapter->applyViewport(aspect);
  // The capture stays muted until its next resize or reconfigure.
  if (!given) co_return false;

  const auto axDone = HostClock::now();
  const auto landed = co_await waitForWindowBounds(windowId, *given);
  const auto waited = HostClock::now();

  const bool ownShape = adapter->keepsOwnShape();
  const bool wasFixed = tab->state.with([&](Tab::State& s) { return std::exchange(s.fixed, ownShape); });
  const bool locked = keepsWhole(*tab, landed.size(), aspect, label);
  const bool minimumMoved = adapter->learnedMinimumWidth() != minimumBefore;
  const bool summaryChanged = wasFixed != ownShape || locked || minimumMoved;
  if (minimumMoved) rememberMinimumWidth(*tab);

  const int64_t nominal = nominalWidthFor(areaWidth, landed.width, pixelsPerPoint());
  tab->state.with([&](Tab::State& s) { s.nominalWidth = nominal; });

  std::optional<CaptureFailure> failure;
  std::optional<PixelSize> captured;
  if (!tab->capturer) {
    failure = CaptureFailure{CaptureError::noStream};
  } else {
    const int64_t width = services_.captureTarget ? services_.captureTarget(*tab).value_or(nominal) : nominal;
    const auto fps = captureFps(*tab).value_or(static_cast<double>(core_.config.fps));
    auto resized = co_await tab->capturer->resize(landed, static_cast<int>(width), static_cast<int>(fps));
    if (resized) captured = resized.value();
    else failure = resized.failure();
  }
  if (!captured) {
    // No announcement follows a failed fit, so a changed summary goes out here.
    if (summaryChanged) broadcastTabs();
    core_.log("erro ao redimensionar a captura: " + (failure ? failure->description() : std::string("sem captura")));
    co_return false;
  }
  tab->noteCaptured(captured->width, captured->height);
  // The picture kept from before shows the window as it was, even where the new one is as many
  // pixels wide: the next keyframe asked for is taken from the window again.
  tab->markKeptFrameStale();
  if (services_.applyQuality) co_await services_.applyQuality(tab);
  const int64_t scaleNow = tab->state.get().scale;
  std::optional<FitTarget> record;
  if (areaWidth > 0 && aspect > 0) record = FitTarget{areaWidth, aspect, scaleNow, base};
  tab->fitted.set(Tab::Fitted{record, HostClock::now()});

  if (announces) announceTab(tab, seq);
  if (tab->info) presizeSiblings(tab->info->pid, landed.size(), windowId, landed, tab->parking);

  const auto end = HostClock::now();
  core_.log(label + " pronto em " + std::to_string(fitfile::millis(end - started)) + " ms (AX " +
            std::to_string(fitfile::millis(axDone - started)) + " · janela " +
            std::to_string(fitfile::millis(waited - axDone)) + " · captura " +
            std::to_string(fitfile::millis(end - waited)) + ")");
  co_return true;
}

boost::asio::awaitable<platform::Rect> WindowGeometry::waitForWindowBounds(int64_t windowId, platform::Rect target) {
  std::optional<platform::Rect> previous;
  std::optional<platform::Rect> reading;
  for (int i = 0; i < settleReadings; ++i) {
    reading = windowBounds(windowId);
    if (reading && WindowSettle::isSettled(*reading, previous, target.size())) co_return *reading;
    previous = reading;
    if (i + 1 < settleReadings) (void)co_await after(settleEvery);
  }
  core_.log("janela não chegou a " + fitfile::whole(target.width) + "x" + fitfile::whole(target.height) +
            " a tempo (leitura: " +
            (reading ? fitfile::whole(reading->width) + "x" + fitfile::whole(reading->height) : std::string("nenhuma")) +
            ")");
  co_return reading.value_or(target);
}

// ---- Width limits and the ledger -----------------------------------------------------------------

boost::asio::awaitable<void> WindowGeometry::noteWidthLimits(std::shared_ptr<WindowAdapter> adapter, WindowInfo info,
                                                             double asked, double landed, int64_t basePixels) {
  if (!adapter) co_return;
  const double floor = std::max(1.0, std::round(static_cast<double>(basePixels) / 10.0));
  if (!adapter->isResizable()) {
    adapter->seed(landed, true, floor);
    co_return;
  }
  const auto ledger = widthLedger.get().minimum(info.bundleId);
  if (ledger && std::abs(landed - asked) <= widthTolerance) {
    adapter->seed(static_cast<double>(*ledger), false, floor);
    co_return;
  }
  const auto began = HostClock::now();
  const auto measured = co_await adapter->probeMinimumWidth(floor);
  if (!measured) co_return;
  const bool fixed = landed > asked + widthTolerance && std::abs(*measured - landed) <= widthTolerance;
  adapter->seed(*measured, fixed, floor);
  core_.log("largura de '" + info.app + "' medida na abertura · mínima " + fitfile::whole(*measured) + " pt" +
            (fixed ? " · fixa nesta janela" : "") + " · " + std::to_string(fitfile::millis(HostClock::now() - began)) +
            " ms");
  if (!info.bundleId || fixed) co_return;
  const auto rounded = static_cast<int64_t>(std::llround(*measured));
  const bool changed = widthLedger.with([&](WidthLedger& l) {
    if (l.minimum(info.bundleId) == rounded) return false;
    l = l.noting(rounded, info.bundleId);
    return true;
  });
  if (changed) saveWidthLedger();
}

void WindowGeometry::rememberMinimumWidth(const Tab& tab) {
  if (!tab.adapter || tab.adapter->hasFixedWidth() || !tab.info || !tab.info->bundleId) return;
  const auto minimum = tab.adapter->learnedMinimumWidth();
  if (!minimum) return;
  const auto rounded = static_cast<int64_t>(std::llround(*minimum));
  const bool changed = widthLedger.with([&](WidthLedger& l) {
    if (l.minimum(tab.info->bundleId) == rounded) return false;
    l = l.noting(rounded, tab.info->bundleId);
    return true;
  });
  if (changed) saveWidthLedger();
}

bool WindowGeometry::keepsWhole(Tab& tab, platform::Size window, std::optional<double> areaAspect,
                                const std::string& cause) {
  if (tab.state.get().fixed || !areaAspect || !AspectGuard::distorts(window, *areaAspect)) return false;
  const double aspect = window.height / window.width;
  core_.log("aspecto não fecha · aba " + std::to_string(tab.id) + " '" +
            (tab.info ? tab.info->app : std::string(Tab::noWindowApp)) + "' · janela " + fitfile::whole(window.width) +
            "x" + fitfile::whole(window.height) + " (" + fitfile::threeDecimals(aspect) + ") · área " +
            fitfile::threeDecimals(*areaAspect) + " · travada, inteira no aparelho · " + cause);
  return !tab.state.with([](Tab::State& s) { return std::exchange(s.fixed, true); });
}

void WindowGeometry::loadWidthLedger() {
  if (!services_.widthLedgerFile) return;
  auto loaded = WidthLedger::load(*services_.widthLedgerFile);
  if (loaded.ok()) {
    widthLedger.set(loaded.value());
    return;
  }
  widthLedgerProblem_ = loaded.error();
  // The unreadable file is kept beside the new one instead of being overwritten by the first save.
  const auto& file = *services_.widthLedgerFile;
  auto aside = file;
  aside += ".unreadable";
  std::error_code ec;
  std::filesystem::rename(file, aside, ec);
}

void WindowGeometry::saveWidthLedger() {
  if (!services_.widthLedgerFile) return;
  const auto ledger = widthLedger.get();
  if (auto failure = ledger.save(*services_.widthLedgerFile))
    core_.log("registro das larguras não gravado: " + *failure);
}

}  // namespace corvane
