#include "KestrinCharacter/CharacterEngine/Layout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "KestrinCharacter/CharacterEngine/Paint.h"

namespace kestrin {

double contentExtent(const CharacterSpec& spec, const CharacterConfig& config, const TopperSpec* topper,
                     const MotionSpec* motion) {
  double e = bodyExtent(spec);
  if (spec.glide && spec.glide->skirt.value_or(false)) e *= config.glide ? 1.2221448275862068 : 1.0090172413793104;
  e *= std::max(config.stretchX, config.stretchY);
  double g = std::max(e, spec.erZ * 1.02 * config.depth);

  if (topper) {
    const double h = topper->thickness * config.topperSize * config.topperDepth;
    const double tilt = config.topperTilt * std::numbers::pi / 180;
    const double c = std::cos(tilt), sn = std::sin(tilt);
    for (const TopperLoop& loop : topper->loops) {
      for (const auto& p : loop.pts) {
        const double x = p[0], y = p[1], z = p[2];
        const double L = std::sqrt(x * x + y * y + z * z);
        // Within 110 of the centre a point is only shifted and spread.
        const double E = L > 110 ? 110 / L : 1;
        const double k = L > 110 ? config.topperSize : 1;
        const double z1 = config.depth * (z * E + k * (z - z * E));
        const double z2 = z1 >= 0 ? z1 + h : z1 - h;
        const double x1 = config.topperAcross + config.topperSpread * (x * E + k * (x - x * E));
        const double y1 = y * E + config.topperHeight * k * (y - y * E) - config.topperLift;
        const double X = config.stretchX * (c * x1 - sn * y1);
        const double Y = config.stretchY * (sn * x1 + c * y1);
        g = std::max(g, std::sqrt(z2 * z2 + X * X + Y * Y));
      }
    }
  }

  double m = 6;
  if (motion && motion->hop) {
    m = 17;
    auto params = config.motionParams.find(motion->id);
    if (params != config.motionParams.end()) {
      auto hop = params->second.find("hopHeight");
      if (hop != params->second.end()) m = 11 * hop->second + 6;
    }
  }
  if (spec.glide && config.glide) m += spec.glide->travel;

  const double p = std::max(config.perspective, 0.0001);
  const double s = std::max(config.size, 0.000001);
  return (620 * g / std::sqrt(std::max(384400 - p * p * g * g, 0.000001)) + m) / s;
}

}  // namespace kestrin
