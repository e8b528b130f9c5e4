#include "CorvaneCore/Policies/TopPlacement.h"

#include <cmath>

#include "CorvaneCore/Policies/PlainGeometry.h"

namespace corvane {

TopPlacement::TopPlacement(const platform::Rect& screen, std::optional<platform::Rect> notch) : screen(screen) {
  if (notch && plain::usable(*notch) && notch->width > 0 && notch->height > 0) this->notch = notch;
}

double TopPlacement::centerX() const { return notch ? notch->midX() : screen.midX(); }

platform::Rect TopPlacement::frame(double width, double height) const {
  // std::round rounds halves away from zero.
  return {std::round(centerX() - width / 2), screen.maxY() - height, width, height};
}

}  // namespace corvane
