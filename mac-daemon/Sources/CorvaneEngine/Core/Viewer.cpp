#include "CorvaneEngine/Core/Viewer.h"

#include <algorithm>

namespace corvane {

bool Viewer::mayClaim(const std::vector<ConductorID>& holders, const ConductorID& requester) {
  return std::all_of(holders.begin(), holders.end(), [&](const ConductorID& h) { return h == requester; });
}

void Viewer::noteControlCenter(bool want, std::optional<std::string> detail) {
  wantsControlCenter = want;
  controlDetail = want ? std::move(detail) : std::nullopt;
}

bool Viewer::noteNetwork(const DeviceNetwork& next) {
  const bool changed = !network || *network != next;
  network = next;
  return changed;
}

std::pair<std::optional<double>, std::optional<double>> Viewer::noteViewport(int64_t width, int64_t height,
                                                                              int64_t seq) {
  const auto old = areaAspect;
  if (width < 1) {
    // The ratio is not a number here; the drawing area stays as it was, and the
    // pending viewport carries no aspect a consumer could trust.
    pendingViewport = PendingViewport{width, 0.0, seq};
    return {old, std::nullopt};
  }
  const double aspect = static_cast<double>(height) / static_cast<double>(width);
  pendingViewport = PendingViewport{width, aspect, seq};
  areaWidth = width;
  areaAspect = aspect;
  return {old, aspect};
}

}  // namespace corvane
