#include "CorvaneCore/Policies/FitTarget.h"

#include <cmath>

namespace corvane {

namespace {

bool fitAspectUsable(double aspect) { return std::isfinite(aspect) && aspect > 0; }

}  // namespace

std::optional<FitTarget> FitTarget::make(int64_t areaWidth, std::optional<double> aspect, int64_t scale,
                                         std::optional<int64_t> base) {
  if (!aspect || !fitAspectUsable(*aspect) || areaWidth <= 0) return std::nullopt;
  return FitTarget{areaWidth, *aspect, scale, base};
}

bool FitTarget::matches(const std::optional<FitTarget>& other) const {
  // A NaN aspect fails the comparison and so matches nothing.
  return other && other->areaWidth == areaWidth && other->scale == scale && other->base == base &&
         std::abs(other->aspect - aspect) <= aspectTolerance;
}

bool FitTarget::confirmsOnly(const std::optional<FitTarget>& last, std::optional<HostClock::time_point> lastAt,
                             const std::optional<FitTarget>& now, HostClock::time_point at) {
  return now && last && lastAt && now->matches(last) && at - *lastAt < confirmWindow;
}

bool FitTarget::needsFit(bool adapted, const std::optional<FitTarget>& last, const std::optional<FitTarget>& now) {
  // A target without a usable aspect cannot be fitted to.
  if (!adapted || !now || !fitAspectUsable(now->aspect)) return false;
  if (!last || last->areaWidth != now->areaWidth || last->scale != now->scale) return true;
  return last->base != now->base || !(std::abs(now->aspect - last->aspect) <= aspectTolerance);
}

}  // namespace corvane
