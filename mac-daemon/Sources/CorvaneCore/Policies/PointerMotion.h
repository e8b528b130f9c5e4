#pragma once
// How the assistant's pointer moves on the Mac: which way it faces (with hysteresis), the easing
// curves, the click press and pulse rings, the label pill's swing, a number animated toward a
// target, and the colour the pointer shows after each action. Times are seconds on the caller's
// animation clock.
#include <optional>
#include <utility>

#include "CorvaneCore/Records/AgentWire.h"
#include "CorvaneCore/Geometry.h"

namespace corvane {

struct PointerFacing {
  using Side = PointerFacingSide;

  Side side = Side::left;
  double reach = 0.5;  // the furthest share of the width reached in the current direction

  // Share of the width the pointer must travel back against its direction to turn.
  static constexpr double turnShare = 0.03;
  static const PointerFacing resting;

  // `x` a horizontal position as a share of the width.
  PointerFacing moved(double x) const;
  bool operator==(const PointerFacing&) const = default;
};

inline const PointerFacing PointerFacing::resting{PointerFacingSide::left, 0.5};

namespace PointerMotion {

inline constexpr double turnSeconds = 0.45;
inline constexpr double swingSeconds = 0.6;
inline constexpr double sweepDegrees = 65;
inline constexpr double pillGap = 18;
inline constexpr double pillDrop = 22;
inline constexpr double dip = 14;
inline constexpr double edgeRadius = 3;
inline constexpr double pressDepth = 0.14;
inline constexpr double pressDownSeconds = 0.13;
inline constexpr double pressUpSeconds = 0.23;
inline constexpr double clickSeconds = pressDownSeconds + pressUpSeconds;
inline constexpr double pulseSeconds = 0.5;
inline constexpr double pulseRiseShare = 0.18;
inline constexpr double pulseBorn = 10;
inline constexpr double pulseRisen = 21;
inline constexpr double pulseSpread = 50;
inline constexpr double pulseOpacity = 0.9;

// Cubic ease in and out.
double ease(double t);
// Cubic ease out.
double easeOut(double t);
// A smooth step over 0.4 ... 0.6 (a progress that is not a number counts as 0).
double crossing(double t);
// The pill's origin relative to the dart's tip; swing 0 puts the pill on the right, 1 on the left.
platform::Point pillOrigin(double swing, double width);
// (leading, trailing) corner radii of the pill.
std::pair<double, double> pillCorners(double swing, double height);
// Press level 0 ... 1, `t` seconds after a click.
double clickLevel(double t);
// (diameter, opacity) of the click's pulse ring `t` seconds after the click; nothing outside 0 ... 0.5 s.
std::optional<std::pair<double, double>> pulse(double t);

// One number animated toward a target.
struct Tween {
  double from = 0;
  double target = 0;
  double start = 0;
  double duration = 0;

  // Resting at a value.
  static Tween settled(double value) { return {value, value, 0, 0}; }
  double value(double at) const;
  bool isSettled(double at) const;
  // Continues from where the value is now toward a new target.
  Tween retargeted(double to, double at, double duration) const;
  bool operator==(const Tween&) const = default;
};

}  // namespace PointerMotion

struct PointerTone {
  enum class Color { plain, click, drag, menu };

  Color color = Color::plain;
  std::optional<double> until;  // when the colour ends; absent: until the next action

  static constexpr double flashSeconds = 0.8;
  static const PointerTone plain;

  PointerTone after(AgentPointerAction action, double at) const;
  bool isShowing(double at) const { return !until || at < *until; }
  Color shown(double at) const { return isShowing(at) ? color : Color::plain; }
  bool isSettled(double at) const { return !until || *until <= at; }
  bool operator==(const PointerTone&) const = default;
};

inline const PointerTone PointerTone::plain{};

}  // namespace corvane
