// The application's side of the floating widget: made after the tray item in a normal run, fed
// with every tab list and who drives, told of the owner's presence, asked by the engine to step
// aside and to let a device's tap through, and the owner's bring-back button. The engine's
// questions where the widget is are answered from its published frame on the engine's threads.
#include <boost/asio/post.hpp>

#include <algorithm>

#include "CorvaneApp/AppDelegate.h"
#include "CorvaneApp/EngineRunner.h"
#include "CorvaneApp/Widget/FloatingWidgetController.h"
#include "CorvaneApp/Widget/WidgetFrame.h"
#include "CorvaneCore/Motion/DisplayLink.h"
#include "CorvaneEngine/Engine/EngineCore.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Sessions/PresenceRules.h"

namespace corvane {

void AppDelegate::makeWidget() {
  if (!setup_.panels || !setup_.screens) return;
  widget_ = FloatingWidgetController::make(
      {setup_.main, setup_.panels, setup_.screens, TickingDisplayLink::maker(setup_.main), setup_.defaults});
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  widget_->model().onBringBack = [weak] {
    if (auto self = weak.lock()) self->bringBackWindows();
  };
  // Taking the Mac from the assistant and letting her go on have no engine operation yet: the
  // model's buttons keep doing nothing.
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
    // The assistant waits exactly while the owner has the Mac.
    c.onOwnerPresence = [weak, main](const OwnerPresence& presence) {
      boost::asio::post(main, [weak, waiting = presence.held()] {
        auto self = weak.lock();
        if (self && self->widget_) self->widget_->setWaiting(waiting);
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
  // The apps the assistant holds after her turn are not kept by the engine yet: none.
  std::vector<std::string> agentHeldApps;
  if (auto engine = runner_ ? runner_->engine() : nullptr) {
    device = engine->conductorName();
    agentInControl = engine->core().conductorIsAgent();
    if (auto* agent = engine->component<AgentIntegration>())
      freeMode = agent->currentAgentMode().isFree(HostClock::wallNow());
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
