// Taking a tab's zoom back (a parked tab nobody came back for, a window whose
// app quit), and standing a tab down once nobody watches it. Part of WindowZoom.
#include <algorithm>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Geometry/WindowZoom.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/StillRefresher.h"

namespace corvane {

namespace zoomundofile {
std::string appName(const Tab& tab) { return tab.info ? tab.info->app : std::string(Tab::noWindowApp); }
}  // namespace zoomundofile

void WindowZoom::startParkedZoomUndo(std::vector<int64_t> tabIds) {
  std::weak_ptr<WindowZoom> weak = weak_from_this();
  // On the engine's chain: these presses never interleave with a zoom request's
  // or another job's, and a reclaim queued before them is seen by them.
  core_.serial.enqueue([weak, ids = std::move(tabIds)]() -> boost::asio::awaitable<void> {
    for (int64_t id : ids) {
      auto self = weak.lock();
      if (!self) co_return;
      co_await self->undoParkedZoom(id);
    }
    if (auto self = weak.lock()) self->broadcastSnapshot();
  });
}

boost::asio::awaitable<void> WindowZoom::undoParkedZoom(int64_t tabId) {
  auto* list = tabs();
  if (!list) co_return;
  if (!list->parked.read([&](const ParkedTabs& p) { return p.all().count(tabId) > 0; })) co_return;
  if (!list->holders(tabId).empty()) co_return;
  auto t = list->tab(tabId);
  if (!t) co_return;
  const auto steps = t->state.read([](const Tab::State& s) { return s.zoomSteps; });
  const auto undone =
      co_await undoZoom(t, "aba estacionada há " + std::to_string(parkedZoomMinutes) + " min");
  const int64_t taken = undone != 0 ? steps : 0;
  // The list may be gone while the keys were pressed.
  list = tabs();
  if (!list) co_return;
  const bool stillParked = list->parked.with([&](ParkedTabs& p) {
    if (!p.all().count(tabId)) return false;
    p = p.notingZoomTaken(taken, tabId);
    return true;
  });
  // Its device came back while the keys were being pressed: the steps go back at once.
  if (!stillParked && taken != 0 && services_.giveZoomBack) co_await services_.giveZoomBack(taken, t);
}

boost::asio::awaitable<int64_t> WindowZoom::undoZoom(std::shared_ptr<Tab> tab, std::string reason) {
  if (!tab) co_return 0;
  const auto steps = tab->state.read([](const Tab::State& s) { return s.zoomSteps; });
  if (steps == 0 || !tab->info) co_return 0;
  const WindowInfo info = *tab->info;
  const auto app = zoomundofile::appName(*tab);
  if (appIsRunning(info.pid, info.bundleId)) {
    const auto target = zoomTarget(*tab, info, steps);
    if (!target) co_return 0;
    const auto front = workspaceFront();
    if (steps > 0) co_await press(ZoomKey::shrink, steps, *target, tabTracking(tab, steps, -1));
    else co_await press(ZoomKey::enlarge, -steps, *target, tabTracking(tab, steps, 1));
    if (front && *front != info.pid) activateIfRunning(*front);
    const auto undone = steps - tab->state.read([](const Tab::State& s) { return s.zoomSteps; });
    core_.log("janela de '" + app + "' volta sem o zoom do aparelho (" + reason + " · " + std::to_string(undone) +
              " de " + std::to_string(steps) + " passo(s) desfeitos)");
    co_return undone;
  }
  const bool keeps = ZoomLedger::keepsZoom(info.bundleId);
  changeLedger([&](const ZoomLedger& l) {
    auto next = l.forgetting(info.id);
    return keeps ? next.owing(steps, *info.bundleId) : next;
  });
  core_.log("zoom de '" + app + "' janela " + std::to_string(info.id) + " (" + std::to_string(steps) +
            " passo(s)) " + (keeps ? "virou dívida do app" : "esquecido, o app não guarda o zoom") + " · app fechado");
  tab->state.with([](Tab::State& s) { s.zoomSteps = 0; });
  co_return 0;
}

boost::asio::awaitable<void> WindowZoom::standDown(std::shared_ptr<Tab> tab) {
  if (!tab) co_return;
  const bool wasActive = tab->state.with([](Tab::State& s) { return std::exchange(s.isActive, false); });
  if (!wasActive) co_return;
  // The last picture stays as the picture of the resting tab.
  tab->scenePicture.set(tab->lastFrame.get());
  if (tab->still) tab->still->stop();
  tab->resetVideo();
  if (tab->resetResolution())
    core_.log("aba " + std::to_string(tab->id) + ": resolução de volta a 100 % ao sair de cena");
  if (services_.sendLastThumbnail) services_.sendLastThumbnail(tab);
  if (!tab->capturer) co_return;
  const bool gallery = services_.galleryIsOpen && services_.galleryIsOpen() && services_.agentHeldTabIds &&
                       services_.agentHeldTabIds().count(tab->id) > 0;
  const auto result = co_await tab->capturer->reconfigure(static_cast<int>(gallery ? galleryWidth : restWidth),
                                                           static_cast<int>(gallery ? galleryFps : restFps));
  if (!result.ok())
    core_.log("erro ao reduzir a aba " + std::to_string(tab->id) + ": " + result.failure().description());
}

}  // namespace corvane
