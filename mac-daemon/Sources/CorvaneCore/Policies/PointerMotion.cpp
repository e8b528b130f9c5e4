#include "CorvaneCore/Policies/PointerMotion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane {

PointerFacing PointerFacing::moved(double x) const {
  if (side == Side::right) {
    if (reach - x >= turnShare) return {Side::left, x};
    return {Side::right, std::max(reach, x)};
  }
  if (x - reach >= turnShare) return {Side::right, x};
  return {Side::left, std::min(reach, x)};
}

namespace PointerMotion {

double ease(double t) {
  if (t < 0.5) return 4 * t * t * t;
  const double u = 2 - 2 * t;
  return 1 - u * u * u / 2;
}

double easeOut(double t) {
  const double u = 1 - t;
  return 1 - u * u * u;
}

double crossing(double t) {
  double u = (t - 0.4) / 0.2;
  u = std::isnan(u) ? 0 : std::clamp(u, 0.0, 1.0);
  return u * u * (3 - 2 * u);
}

platform::Point pillOrigin(double swing, double width) {
  return {pillGap - swing * (width + 2 * pillGap), pillDrop + dip * std::sin(std::numbers::pi * swing)};
}

std::pair<double, double> pillCorners(double swing, double height) {
  const double half = height / 2;
  return {edgeRadius + swing * (half - edgeRadius), half + swing * (edgeRadius - half)};
}

double clickLevel(double t) {
  if (!(t >= 0) || t >= clickSeconds) return 0;
  if (t < pressDownSeconds) return ease(t / pressDownSeconds);
  return 1 - ease((t - pressDownSeconds) / pressUpSeconds);
}

std::optional<std::pair<double, double>> pulse(double t) {
  if (!(t >= 0 && t < pulseSeconds)) return std::nullopt;
  const double rise = pulseSeconds * pulseRiseShare;
  if (t < rise) {
    const double u = ease(t / rise);
    return std::pair{pulseBorn + (pulseRisen - pulseBorn) * u, pulseOpacity * u};
  }
  const double v = easeOut((t - rise) / (pulseSeconds - rise));
  return std::pair{pulseRisen + (pulseSpread - pulseRisen) * v, pulseOpacity * (1 - v)};
}

double Tween::value(double at) const {
  if (!(duration > 0)) return target;
  const double g = (at - start) / duration;
  if (!(g >= 0)) return from;
  if (g >= 1) return target;
  return from + ease(g) * (target - from);
}

bool Tween::isSettled(double at) const {
  // A time that is not a number counts as no time passed.
  return duration <= std::fmax(at - start, 0.0);
}

Tween Tween::retargeted(double to, double at, double newDuration) const {
  return {value(at), to, at, newDuration};
}

}  // namespace PointerMotion

PointerTone PointerTone::after(AgentPointerAction action, double at) const {
  switch (action) {
    case AgentPointerAction::click: return {Color::click, at + flashSeconds};
    case AgentPointerAction::menu: return {Color::menu, at + flashSeconds};
    case AgentPointerAction::down:
    case AgentPointerAction::drag: return {Color::drag, std::nullopt};
    case AgentPointerAction::up: return {Color::drag, at + flashSeconds};
    case AgentPointerAction::move:
    case AgentPointerAction::scroll:
    case AgentPointerAction::type: break;
  }
  if (isShowing(at) && color != Color::plain) return *this;
  return plain;
}

}  // namespace corvane
