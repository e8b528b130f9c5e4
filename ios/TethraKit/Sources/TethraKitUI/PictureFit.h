#pragma once
// Where a tab's picture sits in a view that keeps its proportions, and which
// point of the tab lies under a point of the view. The picture is stretched
// to its rectangle ("resize" gravity); the rectangle is the largest one of
// the picture's shape that fits the view, centred. Positions on the tab are
// fractions of its picture (0 at the left or top edge, 1 at the other), as
// the kit's input calls send them. No Qt here.
#include <optional>

namespace tethra::ui {

struct PictureFit {
  struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return !(width > 0 && height > 0); }
    friend bool operator==(const Rect&, const Rect&) = default;
  };
  struct TabPoint {
    double x = 0, y = 0;
    friend bool operator==(const TabPoint&, const TabPoint&) = default;
  };

  // The picture's rectangle in a view of `viewW` × `viewH`; empty when either has no area.
  static Rect fit(double viewW, double viewH, double pictureW, double pictureH);
  // The tab's point under (x, y) of the view; nothing outside the picture or without one.
  static std::optional<TabPoint> tabPoint(const Rect& picture, double x, double y);
  // The same, held to the picture's edges: a drag that leaves the picture goes on along its border.
  static std::optional<TabPoint> clampedTabPoint(const Rect& picture, double x, double y);
};

}  // namespace tethra::ui
