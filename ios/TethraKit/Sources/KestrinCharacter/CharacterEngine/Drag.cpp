#include "KestrinCharacter/CharacterEngine/Drag.h"

#include <algorithm>
#include <cmath>

namespace kestrin {

namespace {
constexpr double TILT_LIMIT = 70;
double snapped(double v, double below) { return std::abs(v) < below ? 0 : v; }
}  // namespace

void moveDrag(DragMotion& m, double dx, double dy, double dtMs) {
  const double gx = dx * DRAG_GAIN, gy = dy * DRAG_GAIN;
  m.y += gx;
  m.x = std::clamp(m.x - gy, -TILT_LIMIT, TILT_LIMIT);
  const double d = dtMs > 1 ? dtMs : 1;
  m.vx = -gy / d;
  m.vy = gx / d;
}

void stepDrag(DragMotion& m, double dtMs) {
  if (m.active || !(dtMs > 0)) return;
  // A stalled display must not fling the character.
  const double d = std::min(dtMs, 100.0);
  m.x = std::clamp(m.x + d * m.vx, -TILT_LIMIT, TILT_LIMIT);
  const double y1 = m.y + d * m.vy;
  const double kv = std::exp(-d / 90), kp = std::exp(-d / 150);
  m.vx = snapped(kv * m.vx, 0.0001);
  m.vy = snapped(kv * m.vy, 0.0001);
  m.x = snapped(kp * m.x, 0.02);
  m.y = snapped(kp * y1, 0.02);
}

}  // namespace kestrin
