#include "CorvaneCore/Policies/TrafficLightGuard.h"

#include <cmath>

namespace corvane {

platform::Size TrafficLightGuard::effectiveCluster(std::optional<platform::Size> cluster) {
  if (cluster && std::isfinite(cluster->width) && std::isfinite(cluster->height) && cluster->width > 0 &&
      cluster->height > 0) {
    return {cluster->width + padding, cluster->height + padding};
  }
  return fallbackCluster;
}

bool TrafficLightGuard::shouldBlock(platform::Point localPoint, std::optional<platform::Size> cluster) {
  platform::Size c = effectiveCluster(cluster);
  // A NaN coordinate fails every comparison and so is never blocked.
  return localPoint.x >= 0 && localPoint.x <= c.width && localPoint.y >= 0 && localPoint.y <= c.height;
}

}  // namespace corvane
