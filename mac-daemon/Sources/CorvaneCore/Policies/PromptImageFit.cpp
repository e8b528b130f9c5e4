#include "CorvaneCore/Policies/PromptImageFit.h"

#include <algorithm>
#include <cmath>

namespace corvane::PromptImageFit {

std::optional<int64_t> maxPixelSize(int64_t w, int64_t h, const std::optional<platform::Size>& viewerScreen) {
  if (!viewerScreen || w <= 0 || h <= 0) return std::nullopt;
  const double smaller = std::min(viewerScreen->width, viewerScreen->height);
  // A screen size that is not a number (or too large to matter) never asks for shrinking.
  if (!(smaller >= 1) || smaller >= double(w)) return std::nullopt;
  const double side = std::floor(smaller);
  const double longest = std::floor(side / double(w) * double(std::max(w, h)));
  return std::max<int64_t>(1, int64_t(longest));
}

}  // namespace corvane::PromptImageFit
