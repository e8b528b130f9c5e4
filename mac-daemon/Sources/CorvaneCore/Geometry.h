#pragma once
// Points, sizes and rectangles in the window server's global space: points,
// origin at the top-left corner of the main display, y growing downwards.
// Plain values at the bottom of the tree; the platform layer and everything
// above it name them as platform::Point, platform::Size and platform::Rect.
#include <algorithm>
#include <cmath>

namespace corvane::geometry {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }
  Point origin() const { return {x, y}; }
  Size size() const { return {width, height}; }
  bool isEmpty() const { return !(width > 0) || !(height > 0); }
  // The left and top edges are inside, the right and bottom edges outside.
  bool contains(Point p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
  // `r` lies wholly inside; edges may touch.
  bool contains(const Rect& r) const {
    return r.x >= x && r.y >= y && r.maxX() <= maxX() && r.maxY() <= maxY();
  }
  bool intersects(const Rect& r) const {
    return !isEmpty() && !r.isEmpty() && r.x < maxX() && x < r.maxX() && r.y < maxY() && y < r.maxY();
  }
  Rect intersection(const Rect& r) const {
    double x0 = std::max(x, r.x), y0 = std::max(y, r.y);
    double x1 = std::min(maxX(), r.maxX()), y1 = std::min(maxY(), r.maxY());
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
  }
  Rect offsetBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
  Rect insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace corvane::geometry

namespace platform {
using corvane::geometry::Point;
using corvane::geometry::Rect;
using corvane::geometry::Size;
}  // namespace platform
