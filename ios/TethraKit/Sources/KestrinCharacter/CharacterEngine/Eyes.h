#pragma once
// Eye shapes. Every eye white is a closed outline of exactly EYE_N points,
// so any two can be blended point by point while an eye morphs: the named
// unit shapes with their size factors and extents, the rounded capsule used
// for "capsule" and for any name the catalogue lacks, and the sizing and
// morphing of one eye.
#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "KestrinCharacter/CharacterEngine/Math.h"
#include "KestrinCharacter/CharacterEngine/Types.h"

namespace kestrin {

inline constexpr int EYE_N = 60;
using EyePoints = std::array<P2, EYE_N>;

// The 57 named unit shapes, roughly within [−1, 1] on each axis.
const std::map<std::string, EyePoints, std::less<>>& EYEUNIT();
// Size factor per shape name; a name missing from it counts as 1.2.
const std::map<std::string, double, std::less<>>& EYESCALE();
// Per unit shape: (largest |x|, largest |y|), each 1 where it is 0.
const std::map<std::string, std::pair<double, double>, std::less<>>& EYEEXTENT();

// The default colours of the eye's parts.
namespace EYEFILL {
inline constexpr std::string_view sclera = "#F5F6F4";
inline constexpr std::string_view iris = "#7FBF52";
inline constexpr std::string_view pupil = "#0B0D10";
inline constexpr std::string_view glint = "#FFFFFF";
}  // namespace EYEFILL

// The eye sizes of the neutral pose.
struct EyeNeutral {
  double widthLeft = 0;
  double widthRight = 0;
  double heightLeft = 0;
  double heightRight = 0;
  friend bool operator==(const EyeNeutral&, const EyeNeutral&) = default;
};

// A capsule (a stadium, or a circle when w = h) never smaller than 0.4 × 0.4,
// starting at (w/2, 0) and running clockwise on screen. Outlines are cached by
// the exact (w, h) pair; the cache is emptied when a new pair finds it
// holding more than 400, and pairs with a NaN are never stored.
EyePoints outline(double w, double h);
// How many outlines the cache holds now.
std::size_t outlineCacheSize();

// The size factor of a unit shape for one eye (side < 0: the left eye).
double eyeBase(const EyeNeutral& neutral, double side, double width, double cap, std::string_view name,
               const EyeStyleSpec& style);
// One named shape sized for one eye; "capsule" or a name the catalogue lacks
// gives the capsule outline(width, height), unscaled.
EyePoints eyeShapePts(const EyeNeutral& neutral, double side, std::string_view name, double width, double height,
                      double cap, const EyeStyleSpec& style, double xf, double yf);
// The eye morphing from one shape to another at fraction t (smoothstep-eased);
// "capsule" stands for the style's own sclera when it names one.
EyePoints eyePts(const EyeNeutral& neutral, double side, std::string_view from, std::string_view to, double t,
                 double width, double height, double cap, const EyeStyleSpec& style, double xf, double yf);

}  // namespace kestrin
