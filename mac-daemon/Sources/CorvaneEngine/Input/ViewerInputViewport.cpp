// A device's changed viewport: the record took the area at once; here, on the
// serial chain, the driver's latest pending viewport fits the focused adapted
// window, or only confirms a fit the activation made moments ago.
#include "CorvaneEngine/Input/ViewerInput.h"

#include "CorvaneEngine/Tabs/WindowTabs.h"

namespace corvane {

std::optional<Viewer::PendingViewport> ViewerInput::takePendingViewport(ViewerId viewer) {
  return core_.withViewer(viewer, [](Viewer& v) { return std::exchange(v.pendingViewport, std::nullopt); });
}

ViewerInput::Task<void> ViewerInput::viewportJob(ViewerId viewer, std::optional<double> oldAspect,
                                                 std::optional<double> newAspect, int64_t width, int64_t height) {
  if (core_.drives(viewer)) {
    if (width >= 1 && height >= 1)
      if (auto* list = tabs()) list->lastAspect.set(static_cast<double>(height) / static_cast<double>(width));
    // A burst of reports leaves one pending viewport: the first job performs
    // the latest, the later ones find nothing.
    if (const auto pending = takePendingViewport(viewer))
      co_await performViewport(viewer, pending->width, pending->aspect, pending->seq);
  } else {
    core_.withViewer(viewer, [](Viewer& v) { v.pendingViewport.reset(); });
  }
  if (services_.scaleStepsMoved && services_.scaleStepsMoved(viewer, oldAspect, newAspect))
    if (auto* list = tabs()) core_.channel->send(viewer, list->viewerTabs(viewer));
}

ViewerInput::Task<void> ViewerInput::performViewport(ViewerId viewer, int64_t areaWidth, double aspect, int64_t seq) {
  const auto tab = focusedTab(viewer);
  if (core_.trials.usesRealScreen && tab && tab->id == EngineCore::displayTabId) {
    if (services_.recaptureRealScreen) co_await services_.recaptureRealScreen(tab);
    co_return;
  }
  if (!tab || !tab->adapter || !tab->info) {
    core_.log("viewport " + std::to_string(seq) + " ignorado: a aba em foco não é adaptada");
    co_return;
  }
  const auto base = services_.scaleBase ? services_.scaleBase(viewer) : std::nullopt;
  const auto target = FitTarget::make(areaWidth, aspect, tab->state.get().scale, base);
  const auto last = tab->fitted.get();
  if (FitTarget::confirmsOnly(last.target, last.at, target, HostClock::now())) {
    if (services_.announce) services_.announce(tab, seq);
    if (services_.refreshActiveVideo) services_.refreshActiveVideo("viewport confirmado", tab);
    core_.log("viewport " + std::to_string(seq) + " já ajustado na ativação · só confirmado");
    co_return;
  }
  if (services_.fitToArea)
    co_await services_.fitToArea(tab, tab->adapter, tab->info->id, areaWidth, aspect, seq, true, base);
}

}  // namespace corvane
