#pragma once
// Whole-point rounding and the usability test shared by the window geometry rules.
#include <cmath>
#include <cstdint>
#include <limits>

#include "CorvaneCore/Geometry.h"

namespace corvane::geometry {

// To the nearest whole number, halves away from zero; saturates at the ends of
// the 64-bit range and gives 0 for a value that is not a number.
inline int64_t roundedWhole(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (r <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

// Finite in all four values.
inline bool finite(const platform::Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

}  // namespace corvane::geometry
