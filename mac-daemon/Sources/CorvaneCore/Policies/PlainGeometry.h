#pragma once
// Checks and small operations on window-server geometry that the window and tab rules share. A rule
// that meets unusable geometry (a NaN or infinite coordinate) gives its neutral answer instead of
// computing with it.
#include <algorithm>
#include <cmath>

#include "CorvaneCore/Geometry.h"

namespace corvane::plain {

inline bool finite(platform::Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }
inline bool finite(platform::Size s) { return std::isfinite(s.width) && std::isfinite(s.height); }
// Every coordinate and extent is a finite number.
inline bool usable(const platform::Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}
// The smallest rectangle holding both.
inline platform::Rect unite(const platform::Rect& a, const platform::Rect& b) {
  double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
  double x1 = std::max(a.maxX(), b.maxX()), y1 = std::max(a.maxY(), b.maxY());
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace corvane::plain
