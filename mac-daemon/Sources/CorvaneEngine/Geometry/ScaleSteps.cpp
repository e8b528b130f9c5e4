// A device changes a tab's scale step: the Mac window gets narrower or wider
// in points and the capture follows; the desktop tab changes only its capture
// width. Part of WindowGeometry.
#include <algorithm>
#include <cmath>

#include "CorvaneCore/Policies/ViewportGeometry.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Geometry/WindowGeometry.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"

namespace corvane {

namespace scalestepsfile {
std::string whole(double v) { return std::to_string(static_cast<int64_t>(std::llround(v))); }
}  // namespace scalestepsfile

void WindowGeometry::joinScaleSteps() {
  std::weak_ptr<WindowGeometry> weak = weak_from_this();
  core_.route(ClientKind::tabScale, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* asked = message.as<client::TabScale>();
    if (!self || !asked) return;
    // One job per request, in order with the jobs before it.
    self->core_.serial.enqueue([weak, request = *asked, viewer]() -> boost::asio::awaitable<void> {
      if (auto geometry = weak.lock()) co_await geometry->setScale(request.id, request.scale, request.seq, viewer);
    });
  });
}

bool WindowGeometry::scaleStepsMoved(ViewerId viewer, std::optional<double> from, std::optional<double> to) const {
  if (!to) return false;
  auto* list = services_.windowTabs ? services_.windowTabs() : nullptr;
  if (!list) return false;
  const auto tab = services_.focusedTab ? services_.focusedTab(viewer) : nullptr;
  if (!tab || tab->id == EngineCore::displayTabId) return false;
  const auto info = tab->summary();
  if (!info.adapted || info.fixedWidth) return false;
  const auto base = scaleBase(viewer);
  if (!base) return false;
  const auto again = list->tab(tab->id);
  if (!again || !again->adapter) return false;
  return ViewportGeometry::stepsMoved(static_cast<double>(*base), parkingBounds(*again), again->slot, info.minWidth,
                                      from, *to);
}

boost::asio::awaitable<void> WindowGeometry::setScale(int64_t tabId, int64_t scale, int64_t seq,
                                                      std::optional<ViewerId> viewer) {
  if (tabId == EngineCore::displayTabId) co_await scaleDesktop(scale, seq);
  else co_await scaleWindow(tabId, scale, seq, viewer);
}

boost::asio::awaitable<void> WindowGeometry::scaleDesktop(int64_t scale, int64_t seq) {
  auto* list = services_.windowTabs ? services_.windowTabs() : nullptr;
  auto tab = list ? list->tab(EngineCore::displayTabId) : nullptr;
  if (!tab) {
    core_.log("escala ignorada: aba " + std::to_string(EngineCore::displayTabId) + " não é adaptada");
    co_return;
  }
  const bool started = tab->state.with([&](Tab::State& s) {
    s.scale = scale;
    return s.started;
  });
  if (liveDesktopShape()) {
    announceTab(tab, seq);
    core_.log("desktop no formato do aparelho · escala " + std::to_string(scale) + "x guardada, o formato não muda");
    co_return;
  }
  if (!started || !tab->capturer) {
    announceTab(tab, seq);
    co_return;
  }
  tab->capturer->mute();
  const int64_t nominal = desktopCaptureWidth(scale);
  tab->state.with([&](Tab::State& s) { s.nominalWidth = nominal; });
  const int64_t width = services_.captureTarget ? services_.captureTarget(*tab).value_or(nominal) : nominal;
  const auto fps = captureFps(*tab).value_or(static_cast<double>(core_.config.fps));
  auto result = co_await tab->capturer->reconfigure(static_cast<int>(width), static_cast<int>(fps));
  if (!result) {
    core_.log("erro ao escalar o desktop: " + result.failure().description());
    co_return;
  }
  const auto captured = result.value();
  tab->noteCaptured(captured.width, captured.height);
  // The picture kept from before shows the window as it was, even where the new one is as many
  // pixels wide: the next keyframe asked for is taken from the window again.
  tab->markKeptFrameStale();
  if (services_.applyQuality) co_await services_.applyQuality(tab);
  announceTab(tab, seq);
  core_.log("desktop em " + std::to_string(scale) + "x → captura " + std::to_string(captured.width) + "x" +
            std::to_string(captured.height));
}

boost::asio::awaitable<void> WindowGeometry::scaleWindow(int64_t tabId, int64_t scale, int64_t seq,
                                                         std::optional<ViewerId> viewer) {
  auto* list = services_.windowTabs ? services_.windowTabs() : nullptr;
  auto tab = list ? list->tab(tabId) : nullptr;
  if (!tab || !tab->adapter || !tab->info) {
    core_.log("escala ignorada: aba " + std::to_string(tabId) + " não é adaptada");
    co_return;
  }
  const int64_t windowId = tab->info->id;
  const double fallback = fallbackAspect(*tab);
  const auto parking = parkingBounds(*tab);
  const auto base = scaleBase(viewer);
  const double shape = scaleShape(*tab, viewer);
  if (tab->capturer) tab->capturer->mute();

  const double width = widthFromArea(currentAreaWidth(), scale, parking, tab->slot, base, shape);
  const auto given = co_await tab->adapter->applyWidth(width, shape, true);
  if (!given) {
    // The tab keeps its old scale; the capture stays muted until its next change.
    core_.log("escala ignorada: aba " + std::to_string(tabId) + " não aceitou " + std::to_string(scale) + "x");
    co_return;
  }
  rememberMinimumWidth(*tab);
  tab->state.with([&](Tab::State& s) { s.scale = scale; });
  const auto landed = co_await waitForWindowBounds(windowId, *given);

  const bool ownShape = tab->adapter->keepsOwnShape();
  if (tab->state.with([&](Tab::State& s) { return std::exchange(s.fixed, ownShape); }) != ownShape) broadcastTabs();
  const auto record = viewer ? core_.viewer(*viewer) : std::nullopt;
  const std::optional<double> areaAspect = record && record->areaAspect ? record->areaAspect : fallback;
  if (keepsWhole(*tab, landed.size(), areaAspect, std::string(scaleCausePrefix) + std::to_string(scale) + "x"))
    broadcastTabs();
  const std::optional<int64_t> viewerPixels = base && record ? record->areaWidth : std::nullopt;
  const int64_t nominal = captureWidth(landed.width, viewerPixels);
  tab->state.with([&](Tab::State& s) { s.nominalWidth = nominal; });

  if (!tab->capturer) {
    core_.log("erro ao redimensionar a captura: sem captura");
    co_return;
  }
  const int64_t target = services_.captureTarget ? services_.captureTarget(*tab).value_or(nominal) : nominal;
  const auto fps = captureFps(*tab).value_or(static_cast<double>(core_.config.fps));
  auto result = co_await tab->capturer->resize(landed, static_cast<int>(target), static_cast<int>(fps));
  if (!result) {
    core_.log("erro ao redimensionar a captura: " + result.failure().description());
    co_return;
  }
  const auto captured = result.value();
  tab->noteCaptured(captured.width, captured.height);
  // As for the desktop: the kept picture shows the window laid out at its old scale, even where the new
  // layout is as many pixels wide, so the next keyframe asked for is taken from the window again.
  tab->markKeptFrameStale();
  if (services_.applyQuality) co_await services_.applyQuality(tab);
  announceTab(tab, seq);
  core_.log("aba " + std::to_string(tabId) + " em " + std::to_string(scale) + "x → janela " +
            scalestepsfile::whole(landed.width) + "x" + scalestepsfile::whole(landed.height));
}

}  // namespace corvane
