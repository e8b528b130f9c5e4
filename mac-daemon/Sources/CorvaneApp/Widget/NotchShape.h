#pragma once
// The widget card's outline: a rectangle whose top edge runs the full width and merges into the
// screen's top edge through two concave ears, with rounded lower corners, so the card reads as an
// extension of the notch. Qt-free path commands in drawing coordinates (origin top left, y down);
// whoever draws, clips or hit-tests the card replays them.
#include <vector>

#include "CorvaneCore/Geometry.h"

namespace corvane {

struct PathCommand {
  enum class Kind { move, line, arc, close };
  Kind kind = Kind::move;
  platform::Point to;  // where the command leaves the pen (for an arc, its end point)
  // An arc: its circle, and the angles (radians, atan2 in drawing coordinates) it runs between,
  // turning clockwise on screen when `clockwise` is set.
  platform::Point center;
  double radius = 0;
  double startAngle = 0;
  double endAngle = 0;
  bool clockwise = false;
  static PathCommand ending(Kind kind, platform::Point to) {
    PathCommand c;
    c.kind = kind;
    c.to = to;
    return c;
  }
  friend bool operator==(const PathCommand&, const PathCommand&) = default;
};

class Path {
 public:
  void move(platform::Point p);
  void line(platform::Point p);
  // The tangent arc of the arct construction: a straight line from the pen to where a circle of
  // `radius` touches the line toward `t1`, then that circle's arc to where it touches the line from
  // `t1` toward `t2`; the pen stops there. With no radius or no turn it is a line to `t1`.
  void arcTangent(platform::Point t1, platform::Point t2, double radius);
  void close();

  const std::vector<PathCommand>& commands() const { return commands_; }
  platform::Point current() const { return current_; }

 private:
  std::vector<PathCommand> commands_;
  platform::Point current_;
  platform::Point start_;
};

struct NotchShape {
  double cornerRadius = 0;  // the lower corners, before clamping to half the body's width and height
  double ear = 0;           // width, radius and height of each concave flare at the top

  Path path(const platform::Rect& rect) const;
};

}  // namespace corvane
