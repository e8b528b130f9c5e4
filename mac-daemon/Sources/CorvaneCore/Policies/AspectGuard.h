#pragma once
// Whether a window's aspect ratio differs too much from its viewer's area; the tab is then locked so the
// device shows the window whole.
#include <cmath>

#include "CorvaneCore/Geometry.h"

namespace corvane {

struct AspectGuard {
  // Largest relative difference (inclusive) that still counts as no distortion.
  static constexpr double tolerance = 0.02;

  // `areaAspect` is height divided by width. Unusable sizes and aspects never distort.
  static bool distorts(platform::Size window, double areaAspect) {
    if (!(std::isfinite(window.width) && std::isfinite(window.height) && std::isfinite(areaAspect))) return false;
    if (!(window.width > 0 && window.height > 0 && areaAspect > 0)) return false;
    const double windowAspect = window.height / window.width;
    return std::abs(windowAspect - areaAspect) / areaAspect > tolerance;
  }
};

}  // namespace corvane
