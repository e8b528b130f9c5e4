#pragma once
// The menu-bar icon as values: the logo's geometry (a capsule outline holding
// three overlapping dots, each later dot behind an erased halo), the mark
// erased into its lower-right corner, and which logo each menu-bar state
// shows. The tray view paints from these; nothing here draws.
#include <array>
#include <optional>
#include <string>

#include "CorvaneCore/Policies/MirrorSummary.h"
#include "platform/Geometry.h"

namespace corvane::StatusSymbol {

// The mark in the lower-right corner: a round hole of a diameter where the
// coloured dot sits, nothing, or the setup warning.
struct Corner {
  enum class Kind { none, dot, warning };
  Kind kind = Kind::none;
  double diameter = 0;  // for `dot`

  static Corner none() { return {Kind::none, 0}; }
  static Corner dot(double d) { return {Kind::dot, d}; }
  static Corner warning() { return {Kind::warning, 0}; }
  friend bool operator==(const Corner&, const Corner&) = default;
};

// One logo image: what it is described as and its corner mark.
struct Logo {
  std::string description;
  Corner corner;
  friend bool operator==(const Logo&, const Logo&) = default;
};

// The logo box (its own units, y downward) and what lies in it.
inline constexpr double boxX = 13, boxY = 45, boxWidth = 135, boxHeight = 72;
inline constexpr std::array<double, 3> dotCenters{51.9346, 80.8984, 109.862};
inline constexpr double dotCenterY = 81.2178;
inline constexpr double dotDiameter = 48.2754;
// Erased around the second and third dot: a gap ring 4.83 wide.
inline constexpr double haloDiameter = 57.9354;
inline constexpr platform::Rect capsule{15.5, 47.5, 130, 67};
inline constexpr double capsuleRadius = 33.5;
inline constexpr double capsuleStroke = 5;

// The image in points: 16 high, as wide as the box's proportions make it.
inline constexpr double imageHeight = 16;
inline constexpr double imageWidth = 30;  // round(16 × 135 / 72)
// The warning symbol's square, and how far every erased corner reaches past its square.
inline constexpr double warningSide = 9;
inline constexpr double cornerGrowth = 1.5;

inline constexpr std::string_view plainDescription = "Wendrel";
inline constexpr std::string_view setupDescription = "Wendrel needs setup";
inline constexpr std::string_view warningSymbol = "exclamationmark.circle.fill";

Logo logo(std::string description, Corner corner);
// The image each state shows: free has no mark, the others a 6-point hole, 10 from two devices.
Logo image(const MenuBarState& state);
// The plain logo of a fresh item and of the first-run hint.
Logo plain();
// While setup is needed.
Logo needsSetup();

// The ellipse the corner mark erases, in image points within `bounds`
// (its lower-right corner); none for `none`.
std::optional<platform::Rect> erased(const Corner& corner, const platform::Rect& bounds);
// Where the warning symbol is drawn; none for the other marks.
std::optional<platform::Rect> warningSquare(const Corner& corner, const platform::Rect& bounds);
// The scale from the logo box to `bounds`.
double scaleX(const platform::Rect& bounds);
double scaleY(const platform::Rect& bounds);

}  // namespace corvane::StatusSymbol
