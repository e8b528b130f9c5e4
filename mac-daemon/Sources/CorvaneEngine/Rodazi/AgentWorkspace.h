#pragma once
// The assistant's view of the Mac's workspace, as far as the window code uses
// it: the free area of the screen around a point (its frame without the menu
// bar and the Dock), in global top-left points.
#include <optional>

#include "platform/Displays.h"

namespace corvane {

struct AgentWorkspace {
  // The visible area of the first active display (else online display) whose
  // bounds hold the point; nothing when none does or the lists cannot be read.
  static std::optional<platform::Rect> visibleArea(platform::Displays& displays, platform::Point around);
};

}  // namespace corvane
