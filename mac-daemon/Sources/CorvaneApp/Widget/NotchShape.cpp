#include "CorvaneApp/Widget/NotchShape.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

double length(double x, double y) { return std::hypot(x, y); }

}  // namespace

void Path::move(platform::Point p) {
  commands_.push_back(PathCommand::ending(PathCommand::Kind::move, p));
  current_ = start_ = p;
}

void Path::line(platform::Point p) {
  // A line the arc construction leaves of no length (up to rounding) draws nothing.
  if (std::abs(p.x - current_.x) < 1e-9 && std::abs(p.y - current_.y) < 1e-9) return;
  commands_.push_back(PathCommand::ending(PathCommand::Kind::line, p));
  current_ = p;
}

void Path::arcTangent(platform::Point t1, platform::Point t2, double radius) {
  const double ax = current_.x - t1.x, ay = current_.y - t1.y;
  const double bx = t2.x - t1.x, by = t2.y - t1.y;
  const double la = length(ax, ay), lb = length(bx, by);
  const double cross = ax * by - ay * bx;
  if (!(radius > 0) || la == 0 || lb == 0 || std::abs(cross) < 1e-12 * la * lb) {
    line(t1);
    return;
  }
  const double ux = ax / la, uy = ay / la, vx = bx / lb, vy = by / lb;
  const double angle = std::acos(std::clamp(ux * vx + uy * vy, -1.0, 1.0));  // between the two legs at t1
  const double reach = radius / std::tan(angle / 2);
  const platform::Point from{t1.x + ux * reach, t1.y + uy * reach};
  const platform::Point to{t1.x + vx * reach, t1.y + vy * reach};
  const double bisX = ux + vx, bisY = uy + vy, bis = length(bisX, bisY);
  const double away = radius / std::sin(angle / 2);
  const platform::Point center{t1.x + bisX / bis * away, t1.y + bisY / bis * away};
  line(from);
  PathCommand arc = PathCommand::ending(PathCommand::Kind::arc, to);
  arc.center = center;
  arc.radius = radius;
  arc.startAngle = std::atan2(from.y - center.y, from.x - center.x);
  arc.endAngle = std::atan2(to.y - center.y, to.x - center.x);
  // The path turns the way the legs turn: travelling in along −u and out along v.
  arc.clockwise = (-ux) * vy - (-uy) * vx > 0;
  commands_.push_back(arc);
  current_ = to;
}

void Path::close() {
  commands_.push_back(PathCommand::ending(PathCommand::Kind::close, start_));
  current_ = start_;
}

Path NotchShape::path(const platform::Rect& r) const {
  const double iMinX = r.minX() + ear, iMaxX = r.maxX() - ear;
  const double iMaxY = r.maxY();
  const double r0 = std::max(0.0, std::min({cornerRadius, (iMaxX - iMinX) / 2, r.height / 2}));
  Path p;
  p.move({r.minX(), r.minY()});
  p.arcTangent({iMinX, r.minY()}, {iMinX, r.minY() + ear}, ear);
  p.line({iMinX, iMaxY - r0});
  p.arcTangent({iMinX, iMaxY}, {iMinX + r0, iMaxY}, r0);
  p.line({iMaxX - r0, iMaxY});
  p.arcTangent({iMaxX, iMaxY}, {iMaxX, iMaxY - r0}, r0);
  p.line({iMaxX, r.minY() + ear});
  p.arcTangent({iMaxX, r.minY()}, {r.maxX(), r.minY()}, ear);
  p.close();
  return p;
}

}  // namespace corvane
