#pragma once
// Recognises a second press that follows a quick tap at nearly the same spot
// (tap-then-press). A value without side effects: the device hands it each
// finger-down, move and lift with the event's time and keeps the value that
// comes back. Times in seconds on one clock of the caller's choosing; points
// in the device view's points.
#include <optional>
#include <utility>

namespace tethra {

struct SecondPress {
  struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
  };
  enum class Step { waiting, began, failed };

  static constexpr double standardWindow = 0.4;  // s after the tap's lift
  static constexpr double tapLimit = 0.35;       // s the first press may last
  static constexpr double tapSlop = 12;          // pt the first press may slide
  static constexpr double reach = 44;            // pt the second press may land from the first

  double window = standardWindow;
  std::optional<Point> tapPoint;
  std::optional<double> downAt;
  std::optional<double> liftedAt;

  static SecondPress make(double window = standardWindow) { return SecondPress{window, {}, {}, {}}; }
  std::pair<SecondPress, Step> down(Point at, double time) const;
  std::pair<SecondPress, Step> moved(Point to) const;
  std::pair<SecondPress, Step> up(double time) const;
  bool expired(double time) const { return liftedAt && time - *liftedAt > window; }
  friend bool operator==(const SecondPress&, const SecondPress&) = default;
};

}  // namespace tethra
