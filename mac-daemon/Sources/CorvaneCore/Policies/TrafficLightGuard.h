#pragma once
// Refuses a device's touch that would land on a window's title-bar buttons, so a tap near a tab's
// corner never closes or minimizes the Mac window.
#include <optional>

#include "CorvaneCore/Geometry.h"

namespace corvane {

struct TrafficLightGuard {
  // The button cluster assumed when none was measured.
  static constexpr platform::Size fallbackCluster{76, 38};
  // Added to a measured cluster's width and height.
  static constexpr double padding = 6;

  // A measured cluster with finite, positive sides grown by the padding; otherwise the fallback.
  static platform::Size effectiveCluster(std::optional<platform::Size> cluster);
  // Whether a window-local point (origin at the top-left corner) falls on the cluster, edges included.
  static bool shouldBlock(platform::Point localPoint, std::optional<platform::Size> cluster);
};

}  // namespace corvane
