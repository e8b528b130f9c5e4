// Her windows on the devices: placed in her working frame when she opens
// them, captured where they stand, followed four times a second by a watch
// that restarts the capture when a window moves or changes size, her arrow
// kept on the Mac, and her window and app brought forward when she asks.
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cmath>
#include <exception>
#include <mutex>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/PatrolWait.h"
#include "CorvaneEngine/Geometry/WindowGeometry.h"
#include "CorvaneEngine/Input/ViewerInput.h"
#include "CorvaneCore/PatrolWait.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Rodazi/AgentWorkspace.h"
#include "CorvaneEngine/Sessions/PresenceKeeper.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/VideoDelivery.h"
#include "CorvaneEngine/Video/VideoEncoder.h"
#include "CorvaneEngine/Windows/WindowInput.h"
#include "CorvaneEngine/Windows/WindowList.h"
#include "CorvanePrivate/CorvaneWindows.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"

namespace corvane {

struct AgentIntegration::WatchRun {
  std::atomic<bool> cancelled{false};
  std::atomic<bool> ended{false};
};

namespace agent_windows {

// Whole points of a frame's component, as the log lines show them.
std::string points(double v) {
  if (!std::isfinite(v) || v >= 9.2e18 || v <= -9.2e18) return "?";
  return std::to_string(static_cast<int64_t>(v));
}

std::string sizeText(const platform::Rect& r) { return points(r.width) + "×" + points(r.height); }

bool inPlace(const Tab& tab) { return tab.id != EngineCore::displayTabId && tab.info && !tab.adapter; }

bool startedInPlace(const Tab& tab) {
  return inPlace(tab) && tab.state.read([](const Tab::State& s) { return s.started; });
}

}  // namespace agent_windows

using namespace agent_windows;

bool AgentIntegration::samePlace(const platform::Rect& a, const platform::Rect& b) {
  return std::abs(a.width - b.width) < samePlacePoints && std::abs(a.height - b.height) < samePlacePoints &&
         std::abs(a.x - b.x) < samePlacePoints && std::abs(a.y - b.y) < samePlacePoints;
}

int64_t AgentIntegration::evenWidth(double width) {
  if (!std::isfinite(width) || width <= 0) return 0;
  return static_cast<int64_t>(std::llround(width)) & ~int64_t{1};
}

std::string AgentIntegration::appOf(const std::shared_ptr<Tab>& tab) const {
  return tab && tab->info ? tab->info->app : std::string(ViewerInput::noWindowApp);
}

bool AgentIntegration::windowInputAvailable() const {
  return services_.windowInput && services_.windowInput->isAvailable();
}

// ---- The watch ----------------------------------------------------------------------------------

void AgentIntegration::startAgentWatch() {
  auto run = std::make_shared<WatchRun>();
  if (auto previous = agentWatch_.exchange(run)) previous->cancelled = true;
  boost::asio::co_spawn(core_.context, watchLoop(weak_from_this(), std::move(run)), boost::asio::detached);
}

bool AgentIntegration::agentWatchRunning() const {
  const auto run = agentWatch_.get();
  return run && !run->ended && !run->cancelled;
}

AgentIntegration::Task<void> AgentIntegration::watchLoop(std::weak_ptr<AgentIntegration> weak,
                                                         std::shared_ptr<WatchRun> run) {
  for (;;) {
    // It watches for as long as the engine lives: a patrol's wait counting a
    // sleep of the Mac (one look due in it comes at wake), which a
    // test's run to idle does not jump to.
    co_await afterCountingSleepOnPatrol(watchEvery);
    auto self = weak.lock();
    if (!self || run->cancelled) break;
    if (self->agentWatchPending_.exchange(true)) continue;
    self->core_.serial.enqueue([weak]() -> boost::asio::awaitable<void> {
      auto self = weak.lock();
      if (!self) co_return;
      std::exception_ptr failure;
      try {
        co_await self->watchAgentWindow();
      } catch (...) {
        failure = std::current_exception();
      }
      self->agentWatchPending_.set(false);
      if (failure) std::rethrow_exception(failure);
    });
  }
  run->ended = true;
}

AgentIntegration::Task<void> AgentIntegration::watchAgentWindow() {
  if (windowInputAvailable()) {
    if (auto tab = activeAgentInPlaceTab()) {
      // One read of the window list serves the follow and the arrow of a pass that finds nothing changed.
      const auto onScreen = services_.windowInput->windows();
      if (co_await followAgentWindowIn(tab, onScreen)) {
        showAgentPointer(tab, nullptr);
      } else {
        showAgentPointer(tab, &onScreen);
      }
      co_return;
    }
    if (auto held = heldAgentInPlaceTab()) {
      showAgentPointer(held, nullptr);
      co_return;
    }
  }
  hideAgentArrow();
}

std::shared_ptr<Tab> AgentIntegration::activeAgentInPlaceTab() const {
  const auto driver = core_.activeViewer.get();
  auto* in = input();
  if (!driver || !in || !core_.viewerIsAgent(*driver)) return nullptr;
  auto tab = in->focusedTab(*driver);
  return tab && startedInPlace(*tab) ? tab : nullptr;
}

std::shared_ptr<Tab> AgentIntegration::heldAgentInPlaceTab() const {
  auto* list = tabs();
  auto* presence = services_.presence ? services_.presence() : nullptr;
  if (!list || !presence) return nullptr;
  const auto hold = presence->agentHold().read([](const PresenceKeeper::AgentHold& h) {
    return std::pair{h.isHolding, h.lastFocus};
  });
  if (!hold.first) return nullptr;
  auto held = agentHeldTabIds();
  held.erase(EngineCore::displayTabId);
  std::vector<int64_t> candidates;
  if (hold.second && held.contains(*hold.second)) candidates.push_back(*hold.second);
  for (int64_t id : held)
    if (id != hold.second) candidates.push_back(id);
  for (int64_t id : candidates)
    if (auto tab = list->tab(id); tab && startedInPlace(*tab)) return tab;
  return nullptr;
}

void AgentIntegration::showAgentPointer(const std::shared_ptr<Tab>& tab, const std::vector<WindowTarget>* onScreen) {
  auto* in = input();
  if (!in || !tab) return;
  std::lock_guard flow(core_.pointerFlow);
  const auto at = in->agentPointerAt.read([&](const std::map<int64_t, ViewerInput::Fraction>& m) {
    auto it = m.find(tab->id);
    return it == m.end() ? ViewerInput::Fraction{0.5, 0.5} : it->second;
  });
  const auto last = in->agentPointerAction.read([&](const std::map<int64_t, AgentPointerAction>& m) {
    auto it = m.find(tab->id);
    return it == m.end() ? std::nullopt : std::optional<AgentPointerAction>(it->second);
  });
  const auto action = last == AgentPointerAction::down || last == AgentPointerAction::drag ? AgentPointerAction::drag
                                                                                            : AgentPointerAction::move;
  const auto side = in->agentPointerFacing.read([&](const std::map<int64_t, PointerFacing>& m) {
    auto it = m.find(tab->id);
    return it == m.end() ? PointerFacing::resting.side : it->second.side;
  });
  if (in->showOnTheMac(tab->id, action, side, at.x, at.y, onScreen)) in->agentArrowShown.set(true);
}

void AgentIntegration::hideAgentArrow() {
  auto* in = input();
  if (!in || !in->agentArrowShown.exchange(false)) return;
  in->agentArrowAt.set(std::nullopt);
  if (core_.callbacks.onAgentPointer) core_.callbacks.onAgentPointer(std::nullopt);
}

// ---- Following a window ------------------------------------------------------------------------

AgentIntegration::Task<void> AgentIntegration::followAgentWindow(std::shared_ptr<Tab> tab) {
  if (!services_.windowInput) co_return;
  (void)co_await followAgentWindowIn(std::move(tab), services_.windowInput->windows());
}

// `onScreen` is awaited by its caller in the same expression: it outlives the follow.
AgentIntegration::Task<bool> AgentIntegration::followAgentWindowIn(std::shared_ptr<Tab> tab,
                                                                   const std::vector<WindowTarget>& onScreen) {
  if (!tab || !startedInPlace(*tab) || !tab->capturer) co_return false;
  auto* video = services_.video ? services_.video() : nullptr;
  auto* list = tabs();
  if (!video || !list) co_return false;
  const auto window = WindowList::window(tab->info->id, onScreen);
  if (!window || !(window->bounds.width > 0) || !(window->bounds.height > 0)) co_return false;
  const auto covered = tab->capturer->displayBounds();
  if (samePlace(window->bounds, covered)) co_return false;
  const WindowInfo info = *tab->info;
  const auto bounds = window->bounds;
  const bool sameSize = std::abs(bounds.width - covered.width) < samePlacePoints &&
                        std::abs(bounds.height - covered.height) < samePlacePoints;
  const std::string reason(sameSize ? movedReason : resizedReason);
  const std::string app = appOf(tab);

  tab->state.with([&](Tab::State& s) { s.nominalWidth = evenWidth(bounds.width); });
  const auto width = static_cast<int>(video->captureTarget(*tab));
  const auto fps = static_cast<int>(video->captureFps(video->viewersFocused(tab->id)));
  const auto excluding = list->otherStandardWindowIds(info.pid, info.id);

  for (int attempt = 1;; ++attempt) {
    std::optional<CaptureResult<PixelSize>> started;
    std::string failure;
    try {
      started = co_await tab->capturer->startComposite(info.id, info.pid, std::nullopt, excluding, width, fps);
      if (!started->ok()) failure = started->failure().description();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (started && started->ok()) {
      tab->noteCaptured(started->value().width, started->value().height);
      video->applyQuality(*tab);
      tab->keyframeCauses.with([](KeyframeCauses& c) { c = c.requesting(followCause); });
      if (tab->video) tab->video->requestKeyframe();
      video->announce(tab);
      core_.log("janela de '" + app + "' " + reason + " · a imagem da Rodazi acompanhou (" + points(bounds.x) + "," +
                points(bounds.y) + " " + sizeText(bounds) + ")");
      co_return true;
    }
    const bool offScreen = started && started->failure().is(CaptureError::noDisplay);
    if (offScreen && attempt < noDisplayAttempts) {
      if (attempt == 1)
        core_.log("janela de '" + app + "' ainda fora de uma tela · esperando ela chegar para capturar");
      co_await after(noDisplayWait);
      continue;
    }
    // The tab keeps the capture it had.
    core_.log("janela de '" + app + "' " + reason + " · a imagem da Rodazi não acompanhou: " + failure);
    co_return true;
  }
}

bool AgentIntegration::agentKeyframe(ViewerId viewer) {
  auto* in = input();
  if (!in || !core_.viewerIsAgent(viewer) || !windowInputAvailable()) return false;
  auto tab = in->focusedTab(viewer);
  if (!tab || tab->id == EngineCore::displayTabId || tab->adapter) return false;
  std::weak_ptr<AgentIntegration> weak = weak_from_this();
  core_.serial.enqueue([weak, tab]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    co_await self->followAgentWindow(tab);
    if (auto* video = self->services_.video ? self->services_.video() : nullptr) {
      video->refreshActiveVideo(keyframeReason);
      video->sendFreshJpeg(tab, std::string(keyframeReason));
    }
  });
  return true;
}

// ---- Placing a window she opens -------------------------------------------------------------------

AgentIntegration::Task<std::optional<platform::Rect>> AgentIntegration::placeAgentWindow(WindowInfo info) {
  auto self = shared_from_this();
  auto* list = tabs();
  auto* geometry = services_.geometry ? services_.geometry() : nullptr;

  // 1. A device just gave this window back to that frame: it is where she starts from.
  std::optional<platform::Rect> base;
  if (list) {
    const auto now = HostClock::now();
    const auto home = list->restoredHomes.with([&](std::map<int64_t, WindowTabs::RestoredHome>& homes) {
      std::optional<WindowTabs::RestoredHome> taken;
      if (auto it = homes.find(info.id); it != homes.end()) {
        taken = it->second;
        homes.erase(it);
      }
      return taken;
    });
    if (home && now - home->at < restoredHomeLife) base = home->frame;
  }
  // 2. Else where the window is now.
  if (!base && services_.windowInput)
    if (const auto w = WindowList::window(info.id, services_.windowInput->freshWindows())) base = w->bounds;
  if (!base && geometry) base = geometry->windowBounds(info.id);
  if (!base) co_return std::nullopt;

  // 3. The display list is read on the main queue.
  std::optional<platform::Rect> area;
  if (auto displays = services_.displays) {
    const platform::Point centre{base->midX(), base->midY()};
    area = co_await boost::asio::co_spawn(
        core_.mainQueue().executor(),
        [displays, centre]() -> boost::asio::awaitable<std::optional<platform::Rect>> {
          co_return AgentWorkspace::visibleArea(*displays, centre);
        },
        boost::asio::use_awaitable);
  }
  if (!area) co_return base;

  // 4.
  const auto target = AgentWorkspace::frame(*base, *area);
  if (samePlace(target, *base)) co_return base;

  // 5.
  const bool placed = services_.windowPlacer && services_.windowPlacer(info.pid, info.id, target);
  if (!placed) {
    core_.log("janela de '" + info.app + "' não aceitou o tamanho de trabalho da Rodazi · fica " + sizeText(*base));
    co_return base;
  }
  // The first home stays: a second placing must not forget where the window was before her.
  if (list) list->agentHomes.with([&](std::map<int64_t, platform::Rect>& homes) { homes.emplace(info.id, *base); });
  const auto frame = geometry ? co_await geometry->waitForWindowBounds(info.id, target) : target;
  // The per-window input's list is kept for 100 ms: read it anew, or the first
  // follow of her tab would take the frame from before the move for a change.
  if (services_.windowInput) (void)services_.windowInput->freshWindows();
  core_.log("janela de '" + info.app + "' no tamanho de trabalho da Rodazi: " + sizeText(frame) + " (era " +
            sizeText(*base) + ")");
  co_return frame;
}

AgentIntegration::Task<CaptureResult<PixelSize>> AgentIntegration::startInPlaceComposite(
    std::shared_ptr<Tab> tab, WindowInfo info, std::vector<int64_t> excluding, int width, int fps) {
  if (!tab || !tab->capturer) co_return CaptureResult<PixelSize>(CaptureError::noStream);
  for (int attempt = 1;; ++attempt) {
    auto started = co_await tab->capturer->startComposite(info.id, info.pid, std::nullopt, excluding, width, fps);
    if (started.ok() || !started.failure().is(CaptureError::noDisplay) || attempt >= noDisplayAttempts)
      co_return started;
    if (attempt == 1)
      core_.log("janela de '" + info.app + "' ainda fora de uma tela · esperando ela chegar para capturar");
    co_await after(noDisplayWait);
  }
}

// ---- Bringing her app forward -----------------------------------------------------------------------

void AgentIntegration::bringAgentAppForward(ViewerId viewer) {
  auto* in = input();
  const auto tab = in ? in->focusedTab(viewer) : nullptr;
  if (!tab || tab->id == EngineCore::displayTabId || !tab->info) return;
  const auto& info = *tab->info;
  const auto& workspace = services_.workspace;
  const bool fitsPid = info.pid >= 0 && info.pid <= std::numeric_limits<platform::Pid>::max();
  const auto app = workspace && fitsPid ? workspace->runningApplication(static_cast<platform::Pid>(info.pid))
                                        : std::nullopt;
  if (!app || app->isTerminated) {
    core_.log("Rodazi pediu a frente para '" + info.app + "' · o app não está mais rodando");
    return;
  }
  if (services_.accessibility)
    if (const auto element = CorvaneCopyWindowElement(*services_.accessibility, info.pid, info.id))
      (void)services_.accessibility->performAction(*element, platform::AX::raise);
  const bool activated = workspace->activate(static_cast<platform::Pid>(info.pid));
  core_.log("Rodazi trouxe '" + info.app + "' para a frente" + (activated ? "" : " (o sistema recusou)") +
            " · o teclado do dono vai junto");
}

}  // namespace corvane
