#pragma once
// The values of a precision tap: the rectangle the host offers to magnify,
// the kinds of target the owner wants no magnifier for, and where the
// magnifier sits on the device's view.
#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TethraKit/Tabs/ImageCodec.h"

namespace platform {
class UserDefaults;
}

namespace tethra {

// A rectangle in fractions of the tab's picture, from its top-left corner;
// once read it lies inside the unit square with positive sides.
struct PrecisionTouchFrame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  // {"x", "y", "w", "h"}: finite, x and y from -1e-9, sides above 0, far edges at most 1.000000001.
  static std::optional<PrecisionTouchFrame> fromJson(const boost::json::object& o);
  // Within the rectangle, each bound widened by 1e-9; never for a non-finite point.
  bool contains(double px, double py) const;
  friend bool operator==(const PrecisionTouchFrame&, const PrecisionTouchFrame&) = default;
};

enum class PrecisionTouchKind { text, button, link, menu, other };
std::string_view rawValue(PrecisionTouchKind kind);

namespace PrecisionTouchPreference {
inline constexpr std::string_view keyPrefix = "mirror.precisionTouchKind.";
// The kinds the owner switched the magnifier off for, in kind order; text unless chosen otherwise.
std::vector<std::string> skipped(const platform::UserDefaults& defaults);
}  // namespace PrecisionTouchPreference

// The magnifier on the device's view, in view points.
struct PrecisionTouchLayout {
  struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
  };
  struct Point {
    double x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
  };
  static constexpr double standardWidth = 200;
  static constexpr double standardHeight = 140;
  static constexpr double cornerRadius = 28;
  static constexpr double inset = 8;
  static constexpr double margin = 12;
  static constexpr double appearSeconds = 0.24;
  static constexpr double dismissSeconds = 0.19;

  Rect content;
  Point anchor;  // the touched spot as a fraction of the magnifier

  Rect image() const { return {content.x + inset, content.y + inset, content.width - 2 * inset, content.height - 2 * inset}; }
  // Around the touched point `at` in a view of `area`; nothing when it would not fit.
  static std::optional<PrecisionTouchLayout> place(const PrecisionTouchFrame& region, Point at, Point area);
  // The touched point as a fraction of the view, whence the magnifier grows.
  Point growth(Point area) const;
  // A point in the magnifier's own coordinates as picture fractions of the region.
  static std::optional<Point> fraction(Point at, const PrecisionTouchFrame& region, const PrecisionTouchLayout& layout);
  // The region cut from the picture, widened to whole pixels.
  static KitImage crop(const KitImage& image, const PrecisionTouchFrame& region);
  friend bool operator==(const PrecisionTouchLayout&, const PrecisionTouchLayout&) = default;
};

}  // namespace tethra
