#pragma once
// The frame of a panel hanging from the top edge of a screen, centred under the camera notch when the
// screen has one. Coordinates are those used to place windows on screen, where y grows upward.
#include <optional>

#include "CorvaneCore/Geometry.h"

namespace corvane {

struct TopPlacement {
  platform::Rect screen;
  std::optional<platform::Rect> notch;

  TopPlacement() = default;
  // A notch without positive, finite width and height counts as no notch.
  TopPlacement(const platform::Rect& screen, std::optional<platform::Rect> notch);

  // The notch's horizontal middle, or the screen's without a notch.
  double centerX() const;
  // Centred on centerX (x rounded to whole points, halves away from zero), top edge on the screen's top.
  // The empty frame for an unusable screen or size.
  platform::Rect frame(double width, double height) const;

  friend bool operator==(const TopPlacement&, const TopPlacement&) = default;
};

}  // namespace corvane
