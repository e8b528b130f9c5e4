#pragma once
// The arithmetic of a device's scale steps: the window width of each step on
// the parking display, the ten widths a tab offers, whether a change of the
// device's shape moves any of them, and two small conversions used while
// fitting and scrolling. Widths in points. Pure functions, no state.
#include <array>
#include <cstdint>
#include <optional>

#include "CorvaneCore/Geometry.h"

namespace corvane {

struct ViewportGeometry {
  struct Range {
    int64_t lower;
    int64_t upper;
    constexpr int64_t clamp(int64_t v) const { return v < lower ? lower : (v > upper ? upper : v); }
  };
  // Widths (in pixels) the two `windowWidth` forms start from.
  struct AreaPixels {
    double value;
  };
  struct BasePixels {
    double value;
  };

  static constexpr double widthTolerance = 4;
  static constexpr Range legacyScales{1, 4};  // the steps of a viewer without a scale base
  static constexpr int64_t sixfoldScale = 6;
  static constexpr double sixfoldDivisor = 6.4;
  static constexpr double aspectTolerance = 0.001;
  static constexpr int64_t offeredSteps = 10;  // the steps 1 ... 10 a tab offers

  using LandedWidths = std::array<int64_t, offeredSteps>;

  // 6.4 for step 6, 1 below step 2, else the step itself.
  static double divisor(int64_t scale);
  // min(s, 4); no lower bound.
  static int64_t legacyScale(int64_t scale);
  // The area width over the step (never the 6.4 divisor), at least 1, capped
  // by `maxWidth` when that is above 0.
  static double windowWidth(AreaPixels area, int64_t scale, double maxWidth);
  // The same over the scale base, with the step divisor.
  static double windowWidth(BasePixels base, int64_t scale, double maxWidth);
  // No wider than the height allows for the aspect (height / width), when both are above 0.
  static double fitted(double width, double maxHeight, double aspect);
  // One step's window width in one slot; not rounded.
  static double scaledWidth(double basePixels, int64_t scale, const platform::Rect& display, int64_t slot,
                            std::optional<double> aspect);
  // `scaledWidth` of steps 1 ... 10, rounded and raised to `minWidth`.
  static LandedWidths landedWidths(double basePixels, const platform::Rect& display, int64_t slot,
                                   std::optional<double> aspect, std::optional<int64_t> minWidth);
  static bool reshapes(std::optional<double> from, double to);
  // Whether a change of the device's aspect changes any landed width.
  static bool stepsMoved(double basePixels, const platform::Rect& display, int64_t slot,
                         std::optional<int64_t> minWidth, std::optional<double> from, double to);
  // Window points per streamed pixel; 1 when either side is not above 0.
  static double scrollGain(double windowPoints, double streamPixels);
  static bool needsWidthChange(double current, double wanted);
};

}  // namespace corvane
