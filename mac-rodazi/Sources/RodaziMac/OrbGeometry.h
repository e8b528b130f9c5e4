#pragma once
// Where the orb panel and its shapes stand, as pure rules over screen frames
// in the window system's coordinates (origin bottom-left of the primary
// screen, y upwards). The panel window covers the screen's bottom-right region
// up to the top of the visible frame; its shapes sit 16 points in from the
// right and bottom edges, lifted above the Dock where the Dock would cover them.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Geometry.h"
#include "platform/Screens.h"

namespace rodazi::OrbGeometry {

using corvane::geometry::Point;
using corvane::geometry::Rect;

inline constexpr double inset = 16;
inline constexpr double bleed = 48;         // the margin the view keeps around its shapes
inline constexpr double windowWidth = 516;  // the widest shape, 420, and the bleed either side
inline constexpr double leastConversation = 96;
inline constexpr double mostConversation = 680;

enum class Shape { orb, stage, listening, conversation };
std::string_view name(Shape s);
// Width and height as the panel counts them; the conversation takes the height available.
corvane::geometry::Size size(Shape s, double available);

// The window for a screen: 32 points past its right and bottom edges, up to the visible frame's top.
Rect windowFrame(const Rect& screen, const Rect& visible);
// The shapes' bottom-right corner for a lift, and the conversation's height there.
struct Corner {
  Point corner;
  double available = 0;
};
Corner cornerFor(const Rect& screen, const Rect& visible, double lift);

// One Dock reading. A rise counts only at the second equal reading in a row;
// lowering and staying count at once; nothing while the pointer is on the Dock.
struct DockReading {
  std::optional<double> lift;     // none: keep the lift in force
  double lastWanted = 0;          // the wanted lift to compare the next reading with
  std::optional<std::string> line;  // the "sobe" log line of a rise
};
DockReading dockLift(const Rect& screen, const std::optional<Rect>& dock, Point pointer, Shape shape, double lift,
                     double lastWanted);

Rect shapeRect(Shape s, Point corner, double available);
// The clickable area: the bar the view reported when it has one, joined with the card for the larger shapes.
Rect hitRect(Shape s, Point corner, double available, const Rect& bar);

// Bottom-left to top-left global coordinates and back, by the first screen's
// height (the rectangle's own top when there is no screen).
Rect flipped(const Rect& r, std::optional<double> firstScreenHeight);

// Log forms: "x,y w×h" and "x,y", every number truncated to an integer.
std::string text(const Rect& r);
std::string text(Point p);

// The screen the panel belongs on: the host's own virtual displays ("Vorn")
// left out, the main display's screen, else the first left, else the first.
std::optional<std::size_t> mainScreen(const std::vector<platform::Screen>& screens, platform::DisplayID mainDisplay);

}  // namespace rodazi::OrbGeometry
