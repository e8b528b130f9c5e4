#include "TethraKit/Motion/OverviewMotion.h"

#include <algorithm>
#include <cmath>

namespace tethra {

double OverviewMotion::opacity(int64_t tab) const {
  if (stage == Stage::open) return 1;
  return zoomer() == tab ? 1 : 0;
}

int OverviewMotion::layer(int64_t tab) const {
  auto z = zoomer();
  if (z == tab) return 2;
  if (live == tab) return 1;
  return 0;
}

namespace ParticleGrid {

double seed(int64_t i, int64_t j) {
  double v = std::sin(static_cast<double>(i) * 127.1 + static_cast<double>(j) * 311.7) * 43758.5453;
  double f = v - std::floor(v);
  // Rounding can land a tiny negative value's fraction on exactly 1.
  return f >= 1 ? 0 : f;
}

bool isLit(double seed, double progress) { return seed < progress; }

int64_t colorIndex(double seed, int64_t count) {
  if (count <= 0) return 0;
  double whole = std::trunc(seed * 997);
  if (!std::isfinite(whole) || std::fabs(whole) > 9.0e18) return 0;
  int64_t index = static_cast<int64_t>(whole) % count;
  return index < 0 ? index + count : index;
}

MotionPoint jitter(double seed) {
  return {std::sin(seed * 6.2832 * 7.3) * jitterAmplitude, std::cos(seed * 6.2832 * 11.9) * jitterAmplitude};
}

MotionPoint drift(double seed, double time) {
  double a = seed * 6.2832;
  double t = time * (seed * 0.45 + 0.25);
  return {std::sin(a + t) * driftAmplitude, std::cos(a * 1.7 + t * 0.8) * driftAmplitude};
}

double size(double seed, double pulse) { return (seed * 0.8 + 0.6) * dotSide * (pulse * 0.3 + 0.85); }

int denseLayers(int64_t cells) {
  if (cells < 1 || cells > denseBudget) return 0;
  return static_cast<int>(std::min<int64_t>(denseBudget / cells, 4) - 1);
}

}  // namespace ParticleGrid

}  // namespace tethra
