#pragma once
// The body's paint: a radial light gradient (or a surface's colour stops),
// an optional gloss highlight and rim light, from the configuration and the
// character spec; the surface catalogue; the body's extent.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KestrinCharacter/CharacterEngine/Types.h"

namespace kestrin {

struct PaintStop {
  double offset = 0;
  std::string color;
  double opacity = 0;
  friend bool operator==(const PaintStop&, const PaintStop&) = default;
};

struct GlossPaint {
  double cx = 0;
  double cy = 0;
  double r = 0;
  std::string color;
  double opacity = 0;
  friend bool operator==(const GlossPaint&, const GlossPaint&) = default;
};

struct RimPaint {
  double r = 0;
  double inner = 0;
  std::string color;
  double opacity = 0;
  friend bool operator==(const RimPaint&, const RimPaint&) = default;
};

struct BodyPaint {
  std::string light;
  std::string mid;
  std::string dark;
  double cx = 0;
  double cy = 0;
  double r = 0;
  double scaleX = 1;
  double scaleY = 1;
  std::optional<GlossPaint> gloss;
  std::optional<RimPaint> rim;
  std::optional<std::vector<PaintStop>> stops;
  std::optional<bool> seam;  // false: no edge stroke in the body's own shading
  friend bool operator==(const BodyPaint&, const BodyPaint&) = default;
};

// The value of a tuning number the configuration does not set.
inline constexpr double MOTION_KNOB_DEFAULT = 1;

const std::vector<SurfaceSpec>& SURFACES();
const std::map<std::string, SurfaceSpec, std::less<>>& SURFACE_BY_ID();

BodyPaint bodyPaint(const CharacterConfig& config, const CharacterSpec& spec);
// The largest distance of the spec's rim from its centre, cached by spec id.
double bodyExtent(const CharacterSpec& spec);
// The number under name, or MOTION_KNOB_DEFAULT.
double motionParam(const std::map<std::string, double>* params, std::string_view name);

}  // namespace kestrin
