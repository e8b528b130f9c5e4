#pragma once
// Where the pointer goes when the owner touches the mouse at the Mac while a
// device has it: off the host's virtual display to the nearest edge of a real
// screen, or to the middle of the owner's main screen.
#include <optional>
#include <vector>

#include "platform/Displays.h"
#include "platform/Geometry.h"

namespace corvane {

struct CursorReturn {
  struct Display {
    platform::DisplayID id = 0;
    platform::Rect bounds;
    bool isBuiltIn = false;
    bool operator==(const Display&) const = default;
  };

  // On the virtual display; otherwise only while the pointer is lent to a device that has a tab in focus.
  static bool shouldReturn(platform::Point cursor, const std::optional<platform::Rect>& virtualDisplay, bool lent,
                           bool deviceHasWindow);
  // The main display, else the first built-in one, else the first, never the virtual one.
  static std::optional<Display> ownerScreen(platform::DisplayID main, const std::vector<Display>& displays,
                                            std::optional<platform::DisplayID> virtualDisplay);
  // The point inside one of the screens nearest to `p`; the earlier screen on a tie.
  static std::optional<platform::Point> edge(platform::Point p, const std::vector<platform::Rect>& screens);
  // The screen's middle in whole points, halves away from zero.
  static platform::Point target(const platform::Rect& screen);
};

}  // namespace corvane
