#include "TethraKit/Panel/OrbMotion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tethra {

namespace {

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
double smooth(double u) { return u * u * (3 - 2 * u); }
double distance(MotionPoint a, MotionPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

struct Orbit {
  double speed, phase, distance;
  int tone;
};
constexpr std::array<Orbit, 5> orbits{{{0.55, 0, 0.3, 1}, {-0.42, 2.1, 0.26, 2}, {0.78, 4.0, 0.22, 4},
                                       {0.33, 1.2, 0.34, 0}, {-0.63, 5.2, 0.18, 3}}};
struct Swirl {
  double speed, phase, radius, sweep, width;
  int tone;
};
constexpr std::array<Swirl, 4> swirls{{{1.1, 0, 0.62, 2.2, 0.1, 4},
                                       {-0.8, 2.4, 0.52, 1.8, 0.08, 3},
                                       {0.65, 4.1, 0.4, 2.6, 0.12, 2},
                                       {-1.3, 1.3, 0.7, 1.4, 0.06, 4}}};

}  // namespace

OrbEyeLook OrbExpression::look(Value e) {
  switch (e) {
    case neutral: return {1.0, 1.0, 1.0, 0, 0, 0, 0};
    case surprised: return {1.12, 1.2, 1.2, 0, 0, 0, 0};
    case focused: return {1.06, 0.72, 0.72, 0, 0, 0.3, 0};
    case curious: return {1.0, 1.12, 0.8, 0, 7, 0, 0};
    case happy: return {1.08, 0.6, 0.6, 1, 0, 0, 0};
    case sleepy: return {1.1, 0.34, 0.34, 0, 0, 1, 0};
    case asleep: return {1.14, 0.12, 0.12, 0, 0, 1, 0};
    case talking: return {1.04, 0.96, 0.96, 0, 0, 0, 0};
    case thinking: return {1.0, 0.82, 0.9, 0, -5, 0.2, 0};
    case wink: return {1.04, 1.04, 0.14, 0, 0, 0, 0};
    case dizzy: return {1.15, 0.9, 0.9, 0, 0, 0, 1};
  }
  return {};
}

std::string_view OrbExpression::name(Value e) {
  static constexpr std::array<std::string_view, 11> names{"neutral", "surprised", "focused", "curious",
                                                          "happy",   "sleepy",    "asleep",  "talking",
                                                          "thinking", "wink",     "dizzy"};
  return names[std::size_t(e)];
}

OrbExpression::Value OrbExpression::pick(std::span<const Value> list, double seed) {
  // Unsigned arithmetic: the product wraps to its low 64 bits by definition.
  const auto k = static_cast<uint64_t>(std::llround(seed * 1000));
  const uint64_t h = k * 0x9E3779B97F4A7C15ULL;
  return list[std::size_t((h >> 33) % list.size())];
}

OrbExpression::Value OrbExpression::at(double t, const OrbGaze& g, OrbActivity activity,
                                       std::optional<double> wokeAt) {
  if (g.shakenAt && *g.shakenAt <= t && t < *g.shakenAt + 2.6) return dizzy;
  switch (activity) {
    case OrbActivity::speaking: return t - 3.4 * std::floor(t / 3.4) < 0.45 ? happy : talking;
    case OrbActivity::asleep: return asleep;
    case OrbActivity::celebrating: return happy;
    case OrbActivity::thinking: return thinking;
    case OrbActivity::idle: break;
  }
  if (wokeAt && *wokeAt <= t && t < *wokeAt + 1.4) return surprised;
  if (g.down && g.pressedAt) {
    const double p0 = *g.pressedAt;
    if (g.quietBefore >= 1.5 && t - p0 < 0.45) return pick(pressReactions, p0);
    if (t - p0 >= 0.8 && (!g.movedAt || t - *g.movedAt >= 0.25)) return pick(holdReactions, p0);
    return focused;
  }
  if (!g.liftedAt) return neutral;
  if (t - *g.liftedAt < 1.2) return pick(liftReactions, *g.liftedAt);
  if (t - g.changedAt > 25) return sleepy;
  return neutral;
}

OrbGaze OrbGaze::looking(MotionPoint p, bool isDown, double now) const {
  const bool began = isDown && !down;
  const bool held = isDown && down;
  const bool lifted = !isDown && down;
  const bool moved = held && to && distance(*to, p) > jump;
  OrbGaze g = *this;
  if (!to) g.from.reset();
  else if (!from) g.from = to;
  else g.from = point(now);
  g.to = p;
  g.changedAt = now;
  g.down = isDown;
  if (began) {
    g.pressedAt = now;
    g.quietBefore = now - changedAt;
    g.movedAt.reset();
  } else if (moved) {
    g.movedAt = now;
  }
  if (lifted) g.liftedAt = now;
  if (!to) g.riseFrom = 0;
  else if (held || lifted) g.riseFrom = 1;
  else g.riseFrom = attention(now);
  return g;
}

std::optional<MotionPoint> OrbGaze::point(double t) const {
  if (!to) return std::nullopt;
  if (!from) return to;
  const double u = (t - changedAt) / glide;
  const double k = u <= 0 ? 1 : 1 - std::min(u, 1.0);
  const double e = 1 - k * k * k;
  return MotionPoint{from->x + (to->x - from->x) * e, from->y + (to->y - from->y) * e};
}

double OrbGaze::attention(double t) const {
  if (!to) return 0;
  if (down) return 1;
  const double d = t - changedAt;
  const double a = clamp01(d / rise);
  const double b = clamp01((d - holdFor) / fall);
  return (riseFrom + (1 - riseFrom) * smooth(a)) * (1 - smooth(b));
}

MotionPoint OrbGaze::eyeShift(MotionPoint c, double radius, double t) const {
  const double a = attention(t);
  MotionPoint pull;
  if (auto p = point(t)) {
    const double dx = p->x - c.x, dy = p->y - c.y;
    const double h = std::hypot(dx, dy);
    if (h > 1 && radius > 0) {
      const double f = std::sqrt(std::min(h / (7 * radius), 1.0)) / h;
      pull = {dx * f, dy * f};
    }
  }
  const MotionPoint wander{0.3 * std::sin(0.53 * t) + 0.15 * std::sin(1.37 * t), 0.18 * std::sin(0.71 * t + 1.1)};
  return {wander.x * (1 - a) + pull.x * a, wander.y * (1 - a) + pull.y * a};
}

double OrbBlink::openness(double t) {
  // Floor division, so times before the epoch fall into their own cycles.
  const double cycle = std::floor(t / 4.6);
  const double x = t - 4.6 * cycle;
  double closed = 0;
  if (x >= 0 && x <= 0.18) closed = std::sin(std::numbers::pi * x / 0.18);
  // The remainder keeps the sign of the cycle: cycles before the epoch never blink twice.
  const auto n = static_cast<int64_t>(cycle);
  if (n % 3 == 2 && x - 0.28 >= 0 && x - 0.28 <= 0.18)
    closed = std::max(closed, std::sin(std::numbers::pi * (x - 0.28) / 0.18));
  return 1 - 0.92 * closed;
}

OrbEyePlacement OrbEyeProjection::project(double yaw, double pitch) {
  const double e = 2 / (3 - std::cos(yaw) * std::cos(pitch));
  const double f = e / restDepth;
  return {0.84 * e * std::sin(yaw) * std::cos(pitch), 0.84 * e * std::sin(pitch),
          std::min(f * std::max(std::cos(yaw) / cosRestYaw, 0.05), 1.0),
          std::min(f * std::cos(pitch) / cosRestPitch, 1.0)};
}

std::array<OrbLobe, 5> OrbMotion::lobes(double t) {
  std::array<OrbLobe, 5> out;
  for (std::size_t j = 0; j < orbits.size(); ++j) {
    const auto& o = orbits[j];
    const double jd = double(j);
    const double a = o.phase + o.speed * t;
    const double d = o.distance + 0.12 * std::sin(0.9 * t + jd);
    out[j] = {{d * std::cos(a), d * std::sin(a)},
              {1.05 + 0.15 * std::sin(0.7 * t + 1.3 * jd), 0.62 + 0.1 * std::cos(0.8 * t + 0.7 * jd)},
              a + std::numbers::pi / 2,
              o.tone};
  }
  return out;
}

std::array<OrbRibbon, 4> OrbMotion::ribbons(double t) {
  std::array<OrbRibbon, 4> out;
  for (std::size_t j = 0; j < swirls.size(); ++j) {
    const auto& s = swirls[j];
    const double jd = double(j);
    const double a = 0.6 * t + 1.7 * jd;
    const double o = std::min(0.95 - s.radius, 0.14);
    out[j] = {{o * std::cos(a), 0.7 * o * std::sin(1.3 * a)},
              s.radius,
              s.phase + s.speed * t,
              s.sweep + 0.5 * std::sin(0.9 * t + jd),
              s.width,
              s.tone};
  }
  return out;
}

std::array<double, 5> OrbVoice::heights(double level, double t) {
  const double l = clamp01(level);
  std::array<double, 5> out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double w = 0.5 + 0.5 * std::sin(9 * t + 1.4 * double(i));
    out[i] = 0.22 + (1 - l) * 0.06 * w + 0.78 * l * envelope[i] * (0.65 + 0.35 * w);
  }
  return out;
}

TouchGaze& TouchGaze::shared() {
  static TouchGaze gaze;
  return gaze;
}

}  // namespace tethra
