#pragma once
// The capture width automatic quality would use for a tab at a resolution scale,
// within the limits a viewer asked for; the scale that width really gives; and the
// share of the full picture a captured size covers. Every width is even and never
// below the smaller of the limited width and 200 pixels.
#include <cstdint>
#include <vector>

#include "CorvaneCore/Limits/StreamLimits.h"

namespace corvane::AutoCaptureWidth {

struct Size {
  int64_t width = 0;
  int64_t height = 0;
};

int64_t width(int64_t nominal, double scale, const StreamLimits& manual);
// The width of every step of the automatic resolution ladder, in the ladder's order.
std::vector<int64_t> widths(int64_t nominal, const StreamLimits& manual);
double effectiveScale(int64_t nominal, double scale, const StreamLimits& manual);
double budgetScale(Size captured, Size full);

}  // namespace corvane::AutoCaptureWidth
