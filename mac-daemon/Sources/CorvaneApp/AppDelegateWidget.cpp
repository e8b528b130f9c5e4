// The application's side of the floating widget and the assistant's arrow: both made after the
// tray item in a normal run. The widget is fed with every tab list and who drives, told of the
// owner's presence, asked by the engine to step aside and to let a device's tap through, and has
// the owner's bring-back button; the engine's questions where it is are answered from its
// published frame on the engine's threads. The arrow shows the assistant's pointer reports, stays
// put while her pointer is parked and is put away while the owner has the Mac.
#include <boost/asio/post.hpp>

#include <algorithm>
#include <cmath>

#include "CorvaneApp/AppDelegate.h"
#include "CorvaneApp/EngineRunner.h"
#include "CorvaneApp/Shell/ShellView.h"
#include "CorvaneApp/Widget/AppIcon.h"
#include "CorvaneApp/Widget/FloatingWidgetController.h"
#include "CorvaneApp/Widget/RodaziPointerOverlay.h"
#include "CorvaneApp/Widget/WidgetFrame.h"
#include "CorvaneCore/Motion/DisplayLink.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Sessions/PresenceRules.h"
#include "platform/Screens.h"
#include "platform/UserDefaults.h"

namespace corvane {

void AppDelegate::makeWidget() {
  if (!setup_.panels || !setup_.screens) return;
  widget_ = FloatingWidgetController::make(
      {setup_.main, setup_.panels, setup_.screens, TickingDisplayLink::maker(setup_.main), setup_.defaults});
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  widget_->model().onBringBack = [weak] {
    if (auto self = weak.lock()) self->bringBackWindows();
  };
  // The owner takes the Mac from the assistant, or ends her wait at once.
  widget_->model().onTakeOver = [weak] {
    auto self = weak.lock();
    if (auto engine = self && self->runner_ ? self->runner_->engine() : nullptr) engine->takeOverFromAgent();
  };
  widget_->model().onContinue = [weak] {
    auto self = weak.lock();
    if (auto engine = self && self->runner_ ? self->runner_->engine() : nullptr) engine->continueAgentNow();
  };
  if (setup_.shell)
    setup_.shell->showWidget(widget_, setup_.screens, std::make_shared<AppIcon>(setup_.platform.workspace));
}

void AppDelegate::makePointerOverlay() {
  if (!setup_.panels || !setup_.screens) return;
  pointerOverlay_ = RodaziPointerOverlay::make({setup_.main, setup_.panels, setup_.screens,
                                               TickingDisplayLink::maker(setup_.main, RodaziPointerOverlay::tickEvery),
                                               nullptr, nullptr});
  pointerOverlay_->log = setup_.log;
  if (setup_.shell) setup_.shell->showPointerOverlay(pointerOverlay_, setup_.screens);
  // A one-shot request: the key goes before the probe runs, so it runs once per setting.
  if (setup_.defaults && setup_.defaults->flag(arrowProbeKey).value_or(false)) {
    setup_.defaults->remove(arrowProbeKey);
    probeArrow();
  }
}

void AppDelegate::probeArrow() {
  auto screens = setup_.screens ? setup_.screens->screens() : std::vector<platform::Screen>{};
  if (screens.empty()) {
    log("prova da seta: nenhuma tela");
    return;
  }
  const auto& frame = screens.front().frame;
  const double x = std::round(frame.x + frame.width / 2), y = std::round(frame.height / 2);
  log("prova da seta: em 2 s, no meio da tela principal (" + std::to_string(int64_t(x)) + "," +
      std::to_string(int64_t(y)) + ") por 8 s");
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  // Each step goes through the runner's callback, as the engine's own reports do.
  auto report = [weak](std::optional<AgentPointerSighting> sighting, std::optional<std::string> line) {
    auto self = weak.lock();
    if (!self || !self->runner_) return;
    std::function<void(const std::optional<AgentPointerSighting>&)> send;
    self->runner_->callbacks.with([&](EngineRunner::Callbacks& c) { send = c.onAgentPointer; });
    if (send) send(sighting);
    if (line) self->log(*line);
  };
  const AgentPointerSighting move{x, y, AgentPointerAction::move, "prova", 0, PointerFacingSide::left};
  auto click = move;
  click.action = AgentPointerAction::click;
  // The timers belong to the run: nothing cancels them, and each holds the delegate weakly.
  schedule(setup_.main, std::chrono::seconds(2), [report, move] { report(move, std::nullopt); });
  schedule(setup_.main, std::chrono::milliseconds(3200), [report, click] { report(click, "prova da seta: clique"); });
  schedule(setup_.main, std::chrono::seconds(10), [report] { report(std::nullopt, "prova da seta: fim"); });
}

void AppDelegate::wireWidgetEvents(EngineRunner& runner) {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  auto main = setup_.main;
  runner.callbacks.with([&](EngineRunner::Callbacks& c) {
    // The engine asks from its own threads where the floating widget is; nothing while it is hidden.
    c.widgetState = []() -> std::optional<EngineRunner::WidgetState> {
      auto shown = WidgetFrame::shown();
      if (!shown) return std::nullopt;
      return EngineRunner::WidgetState{shown->frame.x, shown->frame.y, shown->frame.width, shown->frame.height,
                                       shown->expanded};
    };
    c.onWidgetStepAside = [weak, main] {
      boost::asio::post(main, [weak] {
        auto self = weak.lock();
        if (self && self->widget_) self->widget_->stepAside(FloatingWidgetController::stepAsideSpan);
      });
    };
    // The engine holds the device's tap until `done`: it runs in every case, with no widget or no
    // delegate left too, so a tap never waits out the engine's limit for nothing.
    c.onWidgetLetThrough = [weak, main](std::function<void()> done) {
      boost::asio::post(main, [weak, done = std::move(done)] {
        auto self = weak.lock();
        if (self && self->widget_) self->widget_->letMouseThrough();
        if (done) done();
      });
    };
    // The assistant waits exactly while the owner has the Mac; her arrow is put away meanwhile.
    c.onOwnerPresence = [weak, main](const OwnerPresence& presence) {
      boost::asio::post(main, [weak, waiting = presence.isHeld()] {
        auto self = weak.lock();
        if (!self) return;
        if (self->widget_) self->widget_->setWaiting(waiting);
        if (auto& arrow = self->pointerOverlay_) {
          arrow->isSuspended = waiting;
          if (waiting) arrow->hide();
        }
      });
    };
    c.onAgentPointer = [weak, main](const std::optional<AgentPointerSighting>& sighting) {
      boost::asio::post(main, [weak, sighting] {
        auto self = weak.lock();
        auto arrow = self ? self->pointerOverlay_ : nullptr;
        if (!arrow) return;
        if (sighting) arrow->show(*sighting);
        else arrow->hide();
      });
    };
    c.onAgentPointerParked = [weak, main](bool parked) {
      boost::asio::post(main, [weak, parked] {
        auto self = weak.lock();
        if (self && self->pointerOverlay_) self->pointerOverlay_->isHolding = parked;
      });
    };
    c.onAgentMode = [weak, main](const AgentMode& mode) {
      boost::asio::post(main, [weak, free = mode.isFree(HostClock::wallNow())] {
        auto self = weak.lock();
        if (self && self->widget_) self->widget_->model().agentFreeMode = free;
      });
    };
  });
}

void AppDelegate::updateWidget() {
  if (!widget_) return;
  std::optional<std::string> device;
  bool agentInControl = false;
  bool freeMode = false;
  // The apps of the windows she holds after her turn.
  std::vector<std::string> agentHeldApps;
  if (auto engine = runner_ ? runner_->engine() : nullptr) {
    device = engine->conductorName();
    agentInControl = engine->core().conductorIsAgent();
    freeMode = engine->currentAgentMode().isFree(HostClock::wallNow());
    agentHeldApps = engine->agentHeldApps();
  }
  widget_->update(MirrorSummary::from(menu_.lastTabs), device, agentInControl, agentHeldApps);
  widget_->model().agentFreeMode = freeMode;
}

void AppDelegate::bringBackWindows() {
  const auto mirrored =
      std::count_if(menu_.lastTabs.begin(), menu_.lastTabs.end(), [](const TabInfo& t) { return t.windowId != 0; });
  log("widget: trazendo " + std::to_string(mirrored) + " aba(s) e toda janela fora da tela de volta");
  if (auto engine = runner_ ? runner_->engine() : nullptr) engine->bringBackAllWindows();
}

}  // namespace corvane
