#pragma once
// When the device's own bars around the mirrored picture collapse and come
// back, and the depth of stacked cards. Pure rules; points, seconds.
#include <cmath>
#include <optional>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Tabs/FloatingLayout.h"

namespace tethra {

struct ChromeContext {
  bool enabled = false;  // auto-hiding is switched on
  bool showingLauncher = false;
  bool revealed = false;
  bool keyboardOnScreen = false;
  bool opening = false;
  friend bool operator==(const ChromeContext&, const ChromeContext&) = default;
};

// The mirror rectangle is where the mirrored picture is on screen.
namespace ChromeAutoHide {
using Point = FloatingLayout::Point;
using Rect = FloatingLayout::Rect;
inline constexpr double revealDelay = 0.4;
inline constexpr double hideDelay = 2.5;
inline constexpr double touchHideDelay = 5;
inline constexpr double collapsedPadding = 6;
inline constexpr double edgeBand = 44;
inline constexpr double moveThreshold = 1;
inline constexpr double touchBand = 28;

// The time left of the hold after the last interaction; nothing once it ran out or before it began.
std::optional<double> holdRemaining(std::optional<corvane::HostClock::time_point> lastInteraction,
                                    corvane::HostClock::time_point now, double hold);
bool collapses(const ChromeContext& c);
bool isInRevealZone(Point p, const Rect& mirror);
// Outside the mirror or within `touchBand` of its edge.
bool isInTouchRevealZone(Point p, const Rect& mirror);
bool moved(std::optional<Point> from, Point to);
// Above or below the picture (strictly); x is not looked at.
bool isOnChrome(Point p, const Rect& mirror);
// The pointer left the picture through its top or bottom band.
bool leftTowardChrome(std::optional<Point> lastPoint, const Rect& mirror);
}  // namespace ChromeAutoHide

// Cards stacked in depth: 0 is the front card, positive depths behind it,
// negative before it, fractional while they move.
namespace StackDepth {
// The double just above 0.3, as the original figures carry it.
inline const double shrinkPerLevel = std::nextafter(0.3, 1.0);
inline const double growPerLevel = std::nextafter(0.3, 1.0);
inline constexpr double smallest = 0.5;
inline double depth(double index, double front) { return index - front; }
double scale(double depth);
double opacity(double depth);
// t is held within 0 to 1.
FloatingLayout::Rect lerp(const FloatingLayout::Rect& a, const FloatingLayout::Rect& b, double t);
// The centre of `in` in the unit space of `of`; the centre when `of` is empty.
FloatingLayout::Point anchor(const FloatingLayout::Rect& of, const FloatingLayout::Rect& in);
}  // namespace StackDepth

}  // namespace tethra
