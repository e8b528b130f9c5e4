#pragma once
// Layout helpers of floating prompts that read tab records.
#include <boost/json/value.hpp>

#include <functional>
#include <cstdint>
#include <optional>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace tethra {

namespace FloatingLayout {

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
  double x = 0;  // the minimum corner
  double y = 0;
  double width = 0;
  double height = 0;
  // The minimum edges count as inside, the maximum edges as outside.
  bool contains(Point p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

inline constexpr double boxShare = 0.8;       // of the base tab's shown width and height
inline constexpr double riseDistance = 48;    // points a floating window rises as it enters
inline constexpr double motionSeconds = 0.35;  // its entry and exit motion
inline constexpr double resizeSlack = 1;       // points of change that count as a resize

// A close point: an object whose "x" and "y" are both finite numbers from 0 to
// 1 inclusive; anything else gives nothing.
std::optional<Point> closeAt(const boost::json::value* v);
// `boxShare` of the rectangle's width and height about its centre.
Rect box(const Rect& r);
// The largest rectangle of the window's aspect inside `in`, centred; a zero-size one at the centre when a side is not positive.
Rect fit(const Size& window, const Rect& in);
// Where a floating window is shown over its base tab's shown rectangle.
inline Rect rect(const Size& window, const Rect& baseShown) { return fit(window, box(baseShown)); }
// Shown width over the window's width; 1 for a window without width.
double scale(const Size& window, const Rect& shown);
// The larger of the page's radius and the window's own at that scale.
double cornerRadius(double page, std::optional<double> window, double scale);
// How far a window still to enter rises; 0 once entered or with reduced motion.
inline double rise(bool entered, bool reduceMotion) { return entered || reduceMotion ? 0 : riseDistance; }
// That width and the height of the aspect at it, rounded half away from zero;
// nothing when the width or a side of the aspect is not positive.
std::optional<Size> size(double keepingWidth, const Size& aspectOf);
// The new size when it is given, both sides are positive and one of them moved by the slack or more.
std::optional<Size> resized(const std::optional<Size>& size, const Size& current);

}  // namespace FloatingLayout

// The close, minimize and zoom buttons at a mirrored window's top-left corner, which touches avoid.
namespace TrafficLightZone {
inline constexpr FloatingLayout::Size clusterPoints{76, 38};
// The stream carries 2 pixels per Mac point.
bool contains(FloatingLayout::Point point, const FloatingLayout::Rect& mirror, int64_t streamWidth,
              int64_t streamHeight);
}  // namespace TrafficLightZone

// Times a genie-style (shrinking) animation from its caller's display ticks and
// lets callers wait for its end. Used on the main strand only: the ticks and the
// waits come from there, and each waiter is resumed once, from the tick that
// ends the animation (or at once when it has ended, or when the clock goes).
class GenieClock {
 public:
  explicit GenieClock(double duration = FloatingLayout::motionSeconds) : duration_(duration) {}
  ~GenieClock();
  GenieClock(const GenieClock&) = delete;
  GenieClock& operator=(const GenieClock&) = delete;

  double elapsed = 0;
  bool isDone = false;

  // Moves the animation on by `dt` seconds (negative counts as 0); ends it at its duration.
  void advance(double dt);
  // A display tick at `now`: advances by the time since the previous tick (the first only starts the clock).
  void tick(corvane::HostClock::time_point now);
  void wait(std::function<void()> resume);
  friend bool operator==(const GenieClock& a, const GenieClock& b) { return &a == &b; }

 private:
  void resumeAll();
  double duration_;
  std::optional<corvane::HostClock::time_point> last_;  // when the clock last ticked
  std::vector<std::function<void()>> waiters_;
};

}  // namespace tethra
