#include "CorvaneCore/Motion/DampedSpring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane {

namespace {

// The distance still to go, e(t) = target − x(t), solves e″ + 2ζω e′ + ω² e = 0 with e(0) = target
// and e′(0) = −velocity. Each regime gives e and e′ from two constants.
struct SpringTerms {
  double e = 0;
  double de = 0;
  double bound = 0;
};

SpringTerms terms(const DampedSpring& s, double target, double v0, double t) {
  const double w = s.omega, z = s.zeta;
  const double e0 = target, de0 = -v0;
  if (z < 1) {
    const double wd = w * std::sqrt(1 - z * z);
    const double a = e0, b = (de0 + z * w * a) / wd;
    const double decay = std::exp(-z * w * t);
    const double c = std::cos(wd * t), sn = std::sin(wd * t);
    const double e = decay * (a * c + b * sn);
    const double de = -z * w * e + decay * (-a * wd * sn + b * wd * c);
    return {e, de, decay * std::hypot(a, b)};
  }
  if (z == 1) {
    const double a = e0, b = de0 + w * a;
    const double decay = std::exp(-w * t);
    const double e = decay * (a + b * t);
    const double de = decay * (b - w * (a + b * t));
    return {e, de, decay * (std::abs(a) + std::abs(b) * t)};
  }
  const double root = w * std::sqrt(z * z - 1);
  const double r1 = -z * w + root, r2 = -z * w - root;
  const double c1 = (de0 - r2 * e0) / (r1 - r2), c2 = e0 - c1;
  const double x1 = std::exp(r1 * t), x2 = std::exp(r2 * t);
  return {c1 * x1 + c2 * x2, r1 * c1 * x1 + r2 * c2 * x2, std::abs(c1) * x1 + std::abs(c2) * x2};
}

}  // namespace

DampedSpring DampedSpring::of(double duration, double bounce) {
  return response(duration, 1 - bounce);
}

DampedSpring DampedSpring::response(double period, double dampingRatio) {
  return {2 * std::numbers::pi / std::max(period, 1e-6), std::max(dampingRatio, 1e-3)};
}

double DampedSpring::value(double target, double v0, double time) const {
  if (time <= 0) return 0;
  return target - terms(*this, target, v0, time).e;
}

double DampedSpring::velocity(double target, double v0, double time) const {
  if (time <= 0) return v0;
  return -terms(*this, target, v0, time).de;
}

double DampedSpring::envelope(double target, double v0, double time) const {
  return terms(*this, target, v0, std::max(time, 0.0)).bound;
}

double DampedSpring::decayRate() const {
  return zeta <= 1 ? zeta * omega : omega * (zeta - std::sqrt(zeta * zeta - 1));
}

}  // namespace corvane
