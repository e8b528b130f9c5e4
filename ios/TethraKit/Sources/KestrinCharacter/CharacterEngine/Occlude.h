#pragma once
// Hiding the parts of a 3-D loop that lie behind the body: a hidden point is
// pushed out to the body's visible edge along the surface normal, so a loop
// seems to wrap around the silhouette; a loop hidden everywhere is dropped.
// Loops are in the body's own frame, before rotation, perspective and scale.
#include <optional>
#include <vector>

#include "KestrinCharacter/CharacterEngine/Math.h"
#include "KestrinCharacter/CharacterEngine/Shapes.h"

namespace kestrin {

struct Occluder {
  std::vector<double> tab;  // the body's reach by direction
  double depth = 0;         // half-depth along z
  double rmax = 0;          // radius of a sphere holding the body
  P3 cam;                   // the camera in the body's own frame
};

// The camera sits at F/s in front of the picture plane, turned back by q and
// unscaled by (kx, ky, kz).
Occluder makeOccluder(const std::vector<double>& tab, double depth, const Quat& q, double s, double kx, double ky,
                      double kz);
// The loop with hidden points moved out, or nothing when every point is hidden.
std::optional<Polyline3> occludeLoop(const Occluder& o, const Polyline3& loop);
// The closed loop with no edge longer than 8.
Polyline3 densify(const Polyline3& loop);

// Internal, exposed for tests.
double rimAt(const std::vector<double>& tab, double angle);
double probe(const Occluder& o, const P3& p, P3& normal);

}  // namespace kestrin
