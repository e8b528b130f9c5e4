#include "CorvaneQtBase/ContinuousCorners.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane::ContinuousCorners {

namespace {

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

// The easing along one edge of a corner of radius `r`, with half that edge
// as its room: how far from the corner it starts (`reach`), the angle of the
// corner's turn it takes (`degrees`), and its cubic's steps along the edge
// (`a`, `b`, `c`) and across it (`d`). It ends on the corner's circle,
// tangent to it, with the curvature growing from zero at the edge.
struct Easing {
  double reach, degrees, a, b, c, d;

  Easing(double r, double room) {
    const double ease = std::clamp(room / r - 1, 0.0, smoothing);
    reach = (1 + ease) * r;
    degrees = 45 * ease;
    const double alpha = radians(degrees);
    c = r * std::tan(alpha / 2) * std::cos(alpha);
    d = r * (1 - std::cos(alpha));
    b = (reach - r + r * std::sin(alpha) - c) / 3;
    a = 2 * b;
  }
};

// One corner, travelling along `in` into `corner` and leaving along `out`:
// the easing of the incoming edge, the circular arc, the easing of the
// outgoing edge (its steps mirrored).
void drawCorner(QPainterPath& path, QPointF corner, QPointF in, QPointF out, double r, const Easing& before,
                const Easing& after) {
  auto turned = [&](double degrees) { return in * std::cos(radians(degrees)) + out * std::sin(radians(degrees)); };
  const QPointF centre = corner - in * r + out * r;
  // The point of the circle where the path heads `degrees` past `in`.
  auto onCircle = [&](double degrees) {
    return centre + (in * std::sin(radians(degrees)) - out * std::cos(radians(degrees))) * r;
  };
  const QPointF start = corner - in * before.reach;
  if (path.elementCount() == 0) path.moveTo(start);
  else path.lineTo(start);
  const double from = before.degrees, to = 90 - after.degrees;
  path.cubicTo(start + in * before.a, start + in * (before.a + before.b), onCircle(from));
  // The arc as one cubic: at most 90 degrees, within a thousandth of the radius.
  const double handle = 4.0 / 3 * std::tan(radians(to - from) / 4) * r;
  path.cubicTo(onCircle(from) + turned(from) * handle, onCircle(to) - turned(to) * handle, onCircle(to));
  const QPointF end = corner + out * after.reach;
  path.cubicTo(end - out * (after.a + after.b), end - out * after.a, end);
}

}  // namespace

QPainterPath roundedRect(const QRectF& rect, double radius) {
  return roundedRect(rect, Radii{radius, radius, radius, radius});
}

QPainterPath roundedRect(const QRectF& rect, const Radii& radii) {
  QPainterPath path;
  const QRectF r = rect.normalized();
  const double most = std::min(r.width(), r.height()) / 2;
  auto bounded = [&](double radius) { return std::isfinite(radius) ? std::clamp(radius, 0.0, most) : 0.0; };
  const double topLeft = bounded(radii.topLeft), topRight = bounded(radii.topRight),
               bottomRight = bounded(radii.bottomRight), bottomLeft = bounded(radii.bottomLeft);
  if (topLeft <= 0 && topRight <= 0 && bottomRight <= 0 && bottomLeft <= 0) {
    path.addRect(r);
    return path;
  }
  const QPointF right(1, 0), below(0, 1);
  // Each corner may use half of each edge it touches; a square corner is its point.
  auto corner = [&](QPointF at, QPointF in, QPointF out, double radius, double roomIn, double roomOut) {
    if (radius <= 0) {
      if (path.elementCount() == 0) path.moveTo(at);
      else path.lineTo(at);
      return;
    }
    drawCorner(path, at, in, out, radius, Easing(radius, roomIn), Easing(radius, roomOut));
  };
  const double across = r.width() / 2, down = r.height() / 2;
  corner(r.topRight(), right, below, topRight, across, down);
  corner(r.bottomRight(), below, -right, bottomRight, down, across);
  corner(r.bottomLeft(), -right, -below, bottomLeft, across, down);
  corner(r.topLeft(), -below, right, topLeft, down, across);
  path.closeSubpath();
  return path;
}

QPainterPath capsule(const QRectF& rect) {
  const QRectF r = rect.normalized();
  return roundedRect(r, std::min(r.width(), r.height()) / 2);
}

}  // namespace corvane::ContinuousCorners
