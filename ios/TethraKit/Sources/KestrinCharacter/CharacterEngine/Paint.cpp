#include "KestrinCharacter/CharacterEngine/Paint.h"

#include <algorithm>
#include <cmath>

#include "KestrinCharacter/CharacterEngine/Math.h"
#include "KestrinCharacter/CharacterEngine/Shapes.h"

namespace kestrin {

namespace {

std::map<std::string, double, std::less<>>& extentCache() {
  static std::map<std::string, double, std::less<>> cache;
  return cache;
}

}  // namespace

const std::vector<SurfaceSpec>& SURFACES() {
  static const std::vector<SurfaceSpec> rows = {SurfaceSpec{"solid", "Solid", std::nullopt, std::nullopt}};
  return rows;
}

const std::map<std::string, SurfaceSpec, std::less<>>& SURFACE_BY_ID() {
  static const std::map<std::string, SurfaceSpec, std::less<>> byId = [] {
    std::map<std::string, SurfaceSpec, std::less<>> m;
    for (const SurfaceSpec& s : SURFACES()) m.emplace(s.id, s);
    return m;
  }();
  return byId;
}

BodyPaint bodyPaint(const CharacterConfig& config, const CharacterSpec& spec) {
  BodyPaint p;
  const auto& surfaces = SURFACE_BY_ID();
  if (auto it = surfaces.find(config.surfaceId); it != surfaces.end() && it->second.stops) {
    std::vector<PaintStop> stops;
    for (const SurfaceStop& s : *it->second.stops) stops.push_back(PaintStop{s.offset, s.color.value_or(config.bodyColor), s.opacity});
    p.stops = std::move(stops);
  }
  p.light = mixHex(config.bodyColor, config.lightColor, config.shine);
  p.mid = config.bodyColor;
  p.dark = mixHex(config.bodyColor, config.shadowColor, config.shadow);
  const double U = 1.5 * std::max(spec.erX, spec.erY);
  p.cx = config.lightX * U;
  p.cy = config.lightY * U;
  p.r = U * config.lightSpread;
  p.scaleX = config.stretchX;
  p.scaleY = config.stretchY;
  if (config.gloss > 0) p.gloss = GlossPaint{p.cx, p.cy, U * 0.46 * config.lightSpread, config.lightColor, config.gloss};
  if (config.rim > 0) p.rim = RimPaint{bodyExtent(spec) * 1.01, 0.76, config.rimColor, config.rim};
  if (p.stops && std::any_of(p.stops->begin(), p.stops->end(), [](const PaintStop& s) { return s.opacity < 1; })) {
    p.seam = false;
  }
  return p;
}

double bodyExtent(const CharacterSpec& spec) {
  auto& cache = extentCache();
  if (auto it = cache.find(spec.id); it != cache.end()) return it->second;
  double far = 0;
  for (P2 pt : shapePoints(spec.shape, spec.shapeArgs, 1)) far = std::max(far, std::hypot(pt.x, pt.y));
  cache.emplace(spec.id, far);
  return far;
}

double motionParam(const std::map<std::string, double>* params, std::string_view name) {
  if (!params) return MOTION_KNOB_DEFAULT;
  auto it = params->find(std::string(name));
  return it == params->end() ? MOTION_KNOB_DEFAULT : it->second;
}

}  // namespace kestrin
