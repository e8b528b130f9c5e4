#pragma once
// The assistant's pointer over a window's picture, as a model in host-clock
// time: the tip glides to each reported point (along the (0.65, 0, 0.35, 1)
// curve over the report's glide time, else on a quick spring), the arrow
// turns to face left or right with the name pill swinging to the other side,
// presses while she holds the button and once per click or menu report on
// the same tab, and a ring spreads from each click report. Nothing shows
// while the picture has no width. The drawing layer reads `pose`.
// Lives on the thread that draws it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Assistant/AgentRecords.h"
#include "TethraKit/Conversation/WindowDot.h"
#include "TethraKit/Motion/Motion.h"

namespace tethra {

namespace PointerMotion {
// The pointer's timing curve over `duration` seconds.
Motion curve(double duration);
// The click press: to 1 in 0.13 s, back to 0 in 0.23 s, both on the curve.
KeyframeTrack<double> click(double from = 0);
struct Ripple {
  double scale = 0.3;
  double opacity = 0;
  friend bool operator==(const Ripple&, const Ripple&) = default;
};
inline constexpr Ripple born{0.3, 0};
// The ring `elapsed` seconds after its click: it grows to 0.55 and shows in
// 0.08 s on the curve, then to 1.4 while it fades out in 0.37 s, easing out.
Ripple ripple(double elapsed);
inline constexpr double rippleSeconds = 0.45;
}  // namespace PointerMotion

class RodaziPointer {
 public:
  using time_point = corvane::HostClock::time_point;
  using Point = platform::Point;
  using Rect = platform::Rect;

  static constexpr P3Color color = rodaziBlue;
  static constexpr double arrowWidth = 22, arrowHeight = 25;
  static constexpr double sweepDegrees = 65;
  static constexpr double pressDepth = 0.14;
  static constexpr double outlineWidth = 2.2;
  static constexpr double greyLevel = 0.12;
  static constexpr double ringSide = 30;
  static constexpr double pillPadX = 9, pillPadY = 5;
  static constexpr double pillFontPoints = 12;
  static constexpr const char* pillText = "Rodazi";

  struct PillCorners {
    double topLeft, topRight, bottomRight, bottomLeft;
    friend bool operator==(const PillCorners&, const PillCorners&) = default;
  };

  struct Pose {
    bool visible = false;
    Point tip;
    double turn = 0;   // 0 facing left … 1 facing right
    double swing = 0;  // 0 the pill right of the arrow … 1 left of it
    double hold = 0;
    double press = 0;  // the click press
    std::optional<PointerMotion::Ripple> ring;

    // The arrow's scale about its tip: pressed by holding and by clicks.
    double arrowScale() const { return (1 - pressDepth * hold) * (1 - pressDepth * press); }
    // The right-facing dart's share of the cross-fade.
    double crossfade() const { return RodaziPointer::crossfade(turn); }
    // The pill's top-left corner from the tip, for a pill `width` points wide.
    Point pill(double width) const { return RodaziPointer::pillOffset(swing, width); }
  };

  // The first values come from the first pointer, without animation.
  RodaziPointer(std::optional<AgentPointer> pointer, Rect rect);
  // A new report (or none), or a new picture rectangle.
  void update(std::optional<AgentPointer> pointer, Rect rect, time_point now);

  Pose pose(time_point now) const;
  bool animating(time_point now) const;
  int64_t clicks() const { return clicks_; }
  const std::optional<AgentPointer>& pointer() const { return pointer_; }
  // "tip (120.0, 80.0) facing right, held, pressed 0.40, ring ×0.90 at 0.50"; "nothing" without width.
  std::string plainText(time_point now) const;

  // Where the tip belongs: the pointer's fractions of the rectangle, or its centre without one.
  static Point tipFor(const std::optional<AgentPointer>& pointer, const Rect& rect);
  // The glide toward a new tip: the curve over `glideMs`, or the spring without it.
  static Motion glide(const std::optional<AgentPointer>& pointer);
  // The arrow outline in a `w` × `h` box; the tip is its top-left corner.
  static std::array<Point, 4> arrowOutline(double w = arrowWidth, double h = arrowHeight);
  // A smooth step across the middle fifth of the turn.
  static double crossfade(double turn);
  static Point pillOffset(double swing, double width);
  static PillCorners pillCorners(double swing, double height);

 private:
  static bool clicking(const std::optional<AgentPointer>& p);

  std::optional<AgentPointer> pointer_;
  Rect rect_;
  Animated<MotionPoint> tip_;
  Animated<double> turn_;
  Animated<double> swing_;
  Animated<double> hold_;
  int64_t clicks_ = 0;
  std::optional<time_point> pressedAt_;
  double pressFrom_ = 0;
  std::optional<time_point> ringBorn_;
};

}  // namespace tethra
