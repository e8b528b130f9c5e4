#pragma once
// The host window's two modes: the onboarding's fixed 560 × 720, and the
// dashboard's 900 × 640 that the owner may resize down to 820 × 580.
#include <limits>

#include "platform/Geometry.h"

namespace corvane {

struct HostWindowMode {
  // The largest size a window can take: the dashboard's maximum.
  static constexpr double unbounded = std::numeric_limits<double>::max();

  bool onboarding = false;
  // Set when the window is made and at a switch of mode.
  platform::Size contentSize;
  platform::Size minimum;
  platform::Size maximum;

  static constexpr HostWindowMode of(bool showsOnboarding) {
    if (showsOnboarding) return {true, {560, 720}, {560, 720}, {560, 720}};
    return {false, {900, 640}, {820, 580}, {unbounded, unbounded}};
  }
};

}  // namespace corvane
