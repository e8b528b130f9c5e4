#include "TethraKit/Motion/Motion.h"

#include <algorithm>
#include <cmath>
#include "CorvaneCore/Motion/DampedSpring.h"

namespace tethra {

namespace {
// A spring counts as arrived once its envelope is below this fraction of the move.
constexpr double springRest = 0.001;
}  // namespace

Motion Motion::linear(double duration) {
  Motion m;
  m.kind_ = Kind::linear;
  m.duration_ = std::max(duration, 0.0);
  return m;
}

Motion Motion::timingCurve(double x1, double y1, double x2, double y2, double duration) {
  Motion m;
  m.kind_ = Kind::bezier;
  m.duration_ = std::max(duration, 0.0);
  // Time runs forward only: the control points' x stays within the unit interval.
  m.x1_ = std::clamp(x1, 0.0, 1.0);
  m.y1_ = y1;
  m.x2_ = std::clamp(x2, 0.0, 1.0);
  m.y2_ = y2;
  return m;
}

Motion Motion::easeIn(double duration) { return timingCurve(0.42, 0, 1, 1, duration); }
Motion Motion::easeOut(double duration) { return timingCurve(0, 0, 0.58, 1, duration); }
Motion Motion::easeInOut(double duration) { return timingCurve(0.42, 0, 0.58, 1, duration); }

Motion Motion::spring(double response, double dampingFraction) {
  Motion m;
  m.kind_ = Kind::spring;
  m.response_ = std::max(response, 1e-6);
  m.damping_ = std::max(dampingFraction, 1e-3);
  return m;
}

Motion Motion::repeatingForever(bool autoreverses) const {
  Motion m = *this;
  if (m.kind_ == Kind::spring || m.duration() <= 0) return m;
  m.repeats_ = true;
  m.autoreverses_ = autoreverses;
  return m;
}

double Motion::duration() const {
  if (kind_ != Kind::spring) return duration_;
  const double rate = corvane::DampedSpring::response(response_, damping_).decayRate();
  return -std::log(springRest) / rate * (damping_ == 1 ? 1.5 : 1.0);
}

double Motion::bezierAt(double x) const {
  auto coord = [](double t, double p1, double p2) {
    const double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
  };
  auto slope = [](double t, double p1, double p2) {
    const double u = 1 - t;
    return 3 * u * u * p1 + 6 * u * t * (p2 - p1) + 3 * t * t * (1 - p2);
  };
  double t = x;
  for (int i = 0; i < 8; ++i) {
    const double err = coord(t, x1_, x2_) - x;
    if (std::abs(err) < 1e-9) return coord(t, y1_, y2_);
    const double d = slope(t, x1_, x2_);
    if (std::abs(d) < 1e-9) break;
    t = std::clamp(t - err / d, 0.0, 1.0);
  }
  // Newton stalled on a flat stretch: bisect, x grows with t.
  double lo = 0, hi = 1;
  t = x;
  for (int i = 0; i < 60; ++i) {
    const double v = coord(t, x1_, x2_);
    if (std::abs(v - x) < 1e-10) break;
    (v < x ? lo : hi) = t;
    t = (lo + hi) / 2;
  }
  return coord(t, y1_, y2_);
}

double Motion::once(double elapsed) const {
  if (elapsed <= 0) return 0;
  switch (kind_) {
    case Kind::linear:
      return duration_ <= 0 ? 1 : std::min(elapsed / duration_, 1.0);
    case Kind::bezier:
      return duration_ <= 0 ? 1 : bezierAt(std::min(elapsed / duration_, 1.0));
    case Kind::spring:
      return corvane::DampedSpring::response(response_, damping_).value(1, 0, elapsed);
  }
  return 1;
}

double Motion::progress(double elapsed) const {
  if (!repeats_) return finished(elapsed) ? 1 : once(elapsed);
  const double d = duration_;
  if (elapsed <= 0) return 0;
  const double cycle = std::floor(elapsed / d);
  const double local = elapsed - cycle * d;
  const bool backwards = autoreverses_ && std::fmod(cycle, 2.0) == 1.0;
  return backwards ? once(d - local) : once(local);
}

}  // namespace tethra
