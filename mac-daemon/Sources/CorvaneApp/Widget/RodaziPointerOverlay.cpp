#include "CorvaneApp/Widget/RodaziPointerOverlay.h"

#include <algorithm>

#include "CorvaneCore/HostClock.h"
#include "platform/Panels.h"
#include "platform/Screens.h"

namespace corvane {

std::shared_ptr<RodaziPointerOverlay> RodaziPointerOverlay::make(Setup setup) {
  std::shared_ptr<RodaziPointerOverlay> o(new RodaziPointerOverlay(std::move(setup)));
  o->start();
  return o;
}

void RodaziPointerOverlay::start() {
  panel_ = setup_.panels->makePanel({{0, 0, panelWidth, panelHeight}, level, true, true});
  if (!setup_.cursor)
    setup_.cursor = [panels = setup_.panels, screens = setup_.screens]() -> std::optional<platform::Point> {
      // The panels see the mouse bottom-left; the reports and the origin rule are top-left.
      const platform::Point m = panels->screenMouseLocation();
      auto list = screens ? screens->screens() : std::vector<platform::Screen>{};
      const double height = list.empty() ? 0 : list.front().frame.height;
      return platform::Point{m.x, height - m.y};
    };
  if (setup_.displayLink)
    ticker_ = setup_.displayLink([weak = weak_from_this()](DisplayLink&) {
      if (auto self = weak.lock()) self->step();
    });
}

double RodaziPointerOverlay::now() const {
  return setup_.mediaNow ? setup_.mediaNow() : HostClock::seconds(HostClock::now().time_since_epoch());
}

bool RodaziPointerOverlay::isVisible() const { return panel_->isVisible(); }

platform::Point RodaziPointerOverlay::origin(platform::Point at) const {
  double height = 0;
  if (setup_.screens) {
    auto screens = setup_.screens->screens();
    if (!screens.empty()) height = screens.front().frame.height;
  }
  return {at.x - tipX, height - at.y - panelHeight + tipY};
}

void RodaziPointerOverlay::moveTo(platform::Point o) { panel_->setFrame({o.x, o.y, panelWidth, panelHeight}, true); }

void RodaziPointerOverlay::press(AgentPointerAction action, double at) {
  double goal = 0;
  if (action == AgentPointerAction::click || action == AgentPointerAction::menu) {
    clickedAt_ = at;
    pulses_.push_back(at);
  } else if (action == AgentPointerAction::down || action == AgentPointerAction::drag) {
    goal = 1;
  }
  if (hold_.target != goal)
    hold_ = hold_.retargeted(goal, at, goal == 1 ? PointerMotion::pressDownSeconds : PointerMotion::pressUpSeconds);
}

void RodaziPointerOverlay::face(PointerFacing::Side side, double at) {
  if (side == facing_) return;
  facing_ = side;
  const double goal = side == PointerFacing::Side::right ? 1 : 0;
  turn_ = turn_.retargeted(goal, at, PointerMotion::turnSeconds);
  swing_ = swing_.retargeted(goal, at, PointerMotion::swingSeconds);
}

void RodaziPointerOverlay::show(const AgentPointerSighting& sighting) {
  if (isSuspended) return;
  const double at = now();
  press(sighting.action, at);
  tone_ = tone_.after(sighting.action, at);
  if (panel_->isVisible()) {
    face(sighting.facing, at);
    render(at);
  } else {
    const platform::Point sighted{sighting.x, sighting.y};
    const auto cursor = setup_.cursor ? setup_.cursor() : std::nullopt;
    const platform::Point o = origin(cursor.value_or(sighted));
    facing_ = sighting.facing;
    const double side = facing_ == PointerFacing::Side::right ? 1 : 0;
    turn_ = swing_ = PointerMotion::Tween::settled(side);
    moveTo(o);
    render(at);
    panel_->orderFrontRegardless();
    if (log)
      log("seta da Rodazi na tela em (" + std::to_string(int64_t(o.x)) + "," + std::to_string(int64_t(o.y)) +
          ") · " + sighting.app);
  }
  if (ticker_) ticker_->setPaused(false);
  fade_.cancel();
  fade_ = schedule(setup_.main, fadeAfter, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->hide();
  });
}

void RodaziPointerOverlay::hide() {
  fade_.cancel();
  if (ticker_) ticker_->setPaused(true);
  clickedAt_.reset();
  pulses_.clear();
  tone_ = PointerTone::plain;
  hold_ = {};
  panel_->orderOut();
}

void RodaziPointerOverlay::step() {
  const double at = now();
  if (!isHolding) {
    if (auto cursor = setup_.cursor ? setup_.cursor() : std::nullopt) {
      const platform::Point o = origin(*cursor);
      const platform::Rect f = panel_->frame();
      if (o.x != f.x || o.y != f.y) moveTo(o);
    }
  }
  render(at);
}

void RodaziPointerOverlay::render(double at) {
  std::erase_if(pulses_, [at](double start) { return at - start >= PointerMotion::pulseSeconds; });
  double click = 0;
  if (clickedAt_) {
    const double since = at - *clickedAt_;
    if (since >= PointerMotion::clickSeconds) clickedAt_.reset();
    else click = PointerMotion::clickLevel(since);
  }
  Pose next;
  next.turn = turn_.value(at);
  next.swing = swing_.value(at);
  next.press = std::max(click, hold_.value(at));
  next.tone = tone_.shown(at);
  for (double start : pulses_)
    if (auto p = PointerMotion::pulse(at - start)) next.pulses.push_back({p->first, p->second});
  if (next != pose_) pose_ = std::move(next);
}

}  // namespace corvane
