#include "CorvaneCore/Measure/AutoCaptureWidth.h"

#include <algorithm>
#include <cmath>

#include "CorvaneCore/Auto/AutoResolutionLadder.h"
#include "CorvaneCore/Format.h"

namespace corvane::AutoCaptureWidth {

int64_t width(int64_t nominal, double scale, const StreamLimits& manual) {
  const int64_t limited = manual.scaledWidth(nominal);
  const double s = std::isnan(scale) ? 0.0 : std::clamp(scale, 0.0, 1.0);
  const int64_t scaled = Format::rounded(s * static_cast<double>(limited));
  const int64_t w = std::max(scaled, std::min(limited, StreamLimits::minWidth));
  return w & ~int64_t{1};
}

std::vector<int64_t> widths(int64_t nominal, const StreamLimits& manual) {
  // The ladder's own scales, so the widths cannot drift from the steps automatic quality takes.
  std::vector<int64_t> out;
  out.reserve(AutoResolutionLadder::steps.size());
  for (double s : AutoResolutionLadder::steps) out.push_back(width(nominal, s, manual));
  return out;
}

double effectiveScale(int64_t nominal, double scale, const StreamLimits& manual) {
  const int64_t limited = manual.scaledWidth(nominal);
  if (limited <= 0) return 1.0;
  return static_cast<double>(width(nominal, scale, manual)) / static_cast<double>(limited);
}

double budgetScale(Size captured, Size full) {
  if (full.width < 1 || full.height < 1) return 1.0;
  const double byWidth = static_cast<double>(captured.width) / static_cast<double>(full.width);
  const double byHeight = static_cast<double>(captured.height) / static_cast<double>(full.height);
  return std::min(1.0, std::max(byWidth, byHeight));
}

}  // namespace corvane::AutoCaptureWidth
