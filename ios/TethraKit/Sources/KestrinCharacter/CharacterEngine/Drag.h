#pragma once
// A drag tilts and turns the character; released, it coasts, slows and
// springs back to its own pose.
#include "KestrinCharacter/CharacterEngine/Types.h"

namespace kestrin {

// Degrees of rotation per point of finger movement.
inline constexpr double DRAG_GAIN = 0.55;

struct DragMotion {
  double x = 0;  // extra tilt, degrees, within ±70
  double y = 0;  // extra turn, degrees, unbounded
  bool active = false;
  double vx = 0;  // degrees per ms
  double vy = 0;

  DragState state() const { return DragState{x, y, active}; }
};

// The finger moved by (dx, dy) points in dtMs.
void moveDrag(DragMotion& m, double dx, double dy, double dtMs);
// dtMs has passed since the previous frame; at most 100 ms counts.
void stepDrag(DragMotion& m, double dtMs);

}  // namespace kestrin
