#include "TethraKit/Conversation/RodaziPointer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tethra {

namespace PointerMotion {

Motion curve(double duration) { return Motion::timingCurve(0.65, 0, 0.35, 1, duration); }

KeyframeTrack<double> click(double from) {
  KeyframeTrack<double> track(from);
  track.then(1, curve(0.13)).then(0, curve(0.23));
  return track;
}

Ripple ripple(double elapsed) {
  KeyframeTrack<double> scale(born.scale);
  scale.then(0.55, curve(0.08)).then(1.4, Motion::easeOut(0.37));
  KeyframeTrack<double> opacity(born.opacity);
  opacity.then(0.9, curve(0.08)).then(0, Motion::easeOut(0.37));
  return {scale.value(elapsed), opacity.value(elapsed)};
}

}  // namespace PointerMotion

namespace rodazi_pointer_detail {
MotionPoint motionPoint(platform::Point p) { return {p.x, p.y}; }
double facingValue(const std::optional<AgentPointer>& p) {
  return p && p->facing == AgentPointer::Facing::right ? 1.0 : 0.0;
}
bool held(const std::optional<AgentPointer>& p) { return p && p->isHeld(); }
}  // namespace rodazi_pointer_detail

namespace rpd = rodazi_pointer_detail;

RodaziPointer::RodaziPointer(std::optional<AgentPointer> pointer, Rect rect)
    : pointer_(std::move(pointer)),
      rect_(rect),
      tip_(rpd::motionPoint(tipFor(pointer_, rect_))),
      turn_(rpd::facingValue(pointer_)),
      swing_(rpd::facingValue(pointer_)),
      hold_(rpd::held(pointer_) ? 1.0 : 0.0) {
  if (clicking(pointer_)) ringBorn_ = corvane::HostClock::now();
}

bool RodaziPointer::clicking(const std::optional<AgentPointer>& p) {
  return p && (p->action == AgentPointer::Action::click || p->action == AgentPointer::Action::menu);
}

RodaziPointer::Point RodaziPointer::tipFor(const std::optional<AgentPointer>& pointer, const Rect& rect) {
  if (!pointer) return {rect.midX(), rect.midY()};
  return {rect.minX() + pointer->x * rect.width, rect.minY() + pointer->y * rect.height};
}

Motion RodaziPointer::glide(const std::optional<AgentPointer>& pointer) {
  if (pointer && pointer->glideMs >= 1) return PointerMotion::curve(double(pointer->glideMs) / 1000);
  return Motion::spring(0.18, 0.88);
}

void RodaziPointer::update(std::optional<AgentPointer> pointer, Rect rect, time_point now) {
  const auto old = std::move(pointer_);
  pointer_ = std::move(pointer);
  rect_ = rect;

  const auto tip = rpd::motionPoint(tipFor(pointer_, rect_));
  if (!(tip == tip_.target())) tip_.animate(tip, glide(pointer_), now);

  const double facing = rpd::facingValue(pointer_);
  if (facing != rpd::facingValue(old)) {
    turn_.animate(facing, PointerMotion::curve(0.45), now);
    swing_.animate(facing, PointerMotion::curve(0.6), now);
  }

  const bool nowHeld = rpd::held(pointer_);
  if (nowHeld != rpd::held(old)) hold_.animate(nowHeld ? 1.0 : 0.0, PointerMotion::curve(nowHeld ? 0.13 : 0.23), now);

  if (old != pointer_) {
    // A press only for a click or menu report that follows another report on the same tab.
    if (clicking(pointer_) && old && old->tab == pointer_->tab) {
      ++clicks_;
      pressFrom_ = pressedAt_ ? PointerMotion::click(pressFrom_).value(corvane::HostClock::seconds(now - *pressedAt_)) : 0;
      pressedAt_ = now;
    }
    // Each click report brings a ring of its own; any other report takes it away.
    const bool newReport = !old || !pointer_ || old->serial != pointer_->serial;
    if (!clicking(pointer_)) ringBorn_.reset();
    else if (newReport || !ringBorn_) ringBorn_ = now;
  }
}

RodaziPointer::Pose RodaziPointer::pose(time_point now) const {
  Pose p;
  p.visible = rect_.width > 0;
  if (!p.visible) return p;
  const auto t = tip_.value(now);
  p.tip = {t.x, t.y};
  p.turn = turn_.value(now);
  p.swing = swing_.value(now);
  p.hold = hold_.value(now);
  if (pressedAt_) p.press = PointerMotion::click(pressFrom_).value(corvane::HostClock::seconds(now - *pressedAt_));
  if (ringBorn_ && clicking(pointer_)) p.ring = PointerMotion::ripple(corvane::HostClock::seconds(now - *ringBorn_));
  return p;
}

bool RodaziPointer::animating(time_point now) const {
  if (tip_.isAnimating(now) || turn_.isAnimating(now) || swing_.isAnimating(now) || hold_.isAnimating(now)) return true;
  const double clickLength = PointerMotion::click().duration();
  if (pressedAt_ && corvane::HostClock::seconds(now - *pressedAt_) < clickLength) return true;
  return ringBorn_ && corvane::HostClock::seconds(now - *ringBorn_) < PointerMotion::rippleSeconds;
}

std::array<RodaziPointer::Point, 4> RodaziPointer::arrowOutline(double w, double h) {
  return {{{0, 0}, {w, 0.56 * h}, {0.5 * w, 0.69 * h}, {0.3 * w, h}}};
}

double RodaziPointer::crossfade(double turn) {
  const double t = std::clamp((turn - 0.4) / 0.2, 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

RodaziPointer::Point RodaziPointer::pillOffset(double swing, double width) {
  return {18 - swing * (width + 36), 22 + 14 * std::sin(std::numbers::pi * swing)};
}

RodaziPointer::PillCorners RodaziPointer::pillCorners(double swing, double height) {
  const double half = height / 2;
  return {3 + swing * (half - 3), half + swing * (3 - half), half, half};
}

std::string RodaziPointer::plainText(time_point now) const {
  const auto p = pose(now);
  if (!p.visible) return "nothing";
  std::string out = fmt::format("tip ({:.1f}, {:.1f}) facing {}", p.tip.x, p.tip.y, p.turn >= 0.5 ? "right" : "left");
  if (p.hold > 0) out += fmt::format(", held {:.2f}", p.hold);
  if (p.press > 0) out += fmt::format(", pressed {:.2f}", p.press);
  if (p.ring) out += fmt::format(", ring ×{:.2f} at {:.2f}", p.ring->scale, p.ring->opacity);
  return out;
}

}  // namespace tethra
