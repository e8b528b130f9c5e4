#pragma once
// The Bluetooth rune as one open polyline fitted to a rectangle: the lower
// tail up to the upper arrow tip, the top of the stem, down the stem, the
// lower arrow tip and the upper tail. Only heights are scaled by fractions;
// the points sit on the rectangle's left edge, centre and right edge, so a
// narrow frame gives a narrow rune. Drawn by the symbol set under the name
// "bluetooth"; the caller chooses the stroke.
#include <array>

namespace corvane {

struct BluetoothGlyph {
  struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
  };
  struct Rect {
    double x = 0;
    double y = 0;  // grows downward
    double width = 0;
    double height = 0;
  };
  // The frame and stroke the toggle pill draws it in.
  static constexpr double pillWidth = 8.1;
  static constexpr double pillHeight = 15;
  static constexpr double pillStroke = 1.6;
  static constexpr double pillMiterLimit = 10;

  // Six points, not closed, no curves.
  static constexpr std::array<Point, 6> path(const Rect& r) {
    const double minX = r.x, midX = r.x + r.width / 2, maxX = r.x + r.width;
    const double minY = r.y, maxY = r.y + r.height, h = r.height;
    return {{{minX, minY + 0.75 * h},
             {maxX, minY + 0.25 * h},
             {midX, minY},
             {midX, maxY},
             {maxX, minY + 0.75 * h},
             {minX, minY + 0.25 * h}}};
  }
};

}  // namespace corvane
