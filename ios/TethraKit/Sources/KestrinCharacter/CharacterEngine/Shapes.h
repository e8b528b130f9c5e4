#pragma once
// Body shapes: the rim outline of each shape id, its table of radii by
// direction, and the wire globe of rings and meridians that inflates it; the
// ghost body with its waving hem, and the glide curve with its tuning.
//
// The level of detail d scales point counts as max(3, round(K·d)); it must be
// a positive finite number.
#include <optional>
#include <string_view>
#include <vector>

#include "KestrinCharacter/CharacterEngine/Math.h"
#include "KestrinCharacter/CharacterEngine/Types.h"

namespace kestrin {

using Rim = std::vector<P2>;
using Polyline3 = std::vector<P3>;

// Glide tuning.
inline constexpr double GLIDE_CYCLE_MS = 10000;
inline constexpr double GLIDE_SUBSTEP_MS = 4.166666666666667;  // 1000/240
inline constexpr double GLIDE_LAG = 0.027395522883651657;      // 1 − e^(−1/36)
inline constexpr double GLIDE_LEAN_GAIN = 18;
inline constexpr double GLIDE_DEADZONE = 0.004;
inline constexpr double GLIDE_LEAN_DEG = 4;
inline constexpr double GLIDE_BOB_AMP = 3.5;
inline constexpr double GLIDE_BOB_RATE = 0.0016;
inline constexpr double GLIDE_EYE_SLIDE = 33;
inline constexpr double GLIDE_FADE_MS = 320;

// The rim of a shape id; an id the catalogue lacks (and "ellipse" without
// its half-axes) gives the circle of radius 100.
Rim shapePoints(std::string_view id, const std::optional<ShapeArgs>& args, double d);
// n entries: the rim's farthest crossing along the direction 2πi/n, or 0.
std::vector<double> radiusTable(const Rim& rim, int n);
// Slices of the inflated rim parallel to the picture plane.
std::vector<Polyline3> buildRings(const Rim& rim, double depth, bool dense, double d);
// Curves from the back pole over the front pole, read from a radius table.
std::vector<Polyline3> buildMeridians(const std::vector<double>& table, double depth, int count, double d);
// Closed uniform Catmull-Rom curve through the control points, s samples per segment.
Rim flattenCR(const Rim& controls, int samples);

// The ghost's 20 control points.
const Rim& GHOSTPTS();
int ghostSteps(double d);
Rim ghostRim(double d);
Rim ghostSkirt(const Rim& controls, double lean, double t, double amount);
Rim ghostRimDeformed(double d, double lean, double t, double amount);

// Glide position in [−1, 1], its velocity per ms and the lean it asks for.
double glideX(double t);
double glideV(double t);
double glideLeanTarget(double t, double k);

// Internal, exposed for tests: the levels of rings and meridians.
std::vector<double> ringLevels(bool dense, double d);
std::vector<double> meridianLevels(double d);

}  // namespace kestrin
