#pragma once
// The frame of the Dock's icon list, read from the Dock process through the
// accessibility interface, in bottom-left global coordinates. None on every
// failure (no trust, no Dock, no list, an unreadable or empty frame); the
// caller then keeps its lift. Stateless; no prompt is ever shown.
#include <optional>
#include <vector>

#include "CorvaneCore/Geometry.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"

namespace rodazi::DockFrame {

inline constexpr const char* dockBundleId = "com.apple.dock";

// `running`: the running applications (the workspace's); `firstScreenHeight`: the height of the first screen's frame, none without a screen.
std::optional<corvane::geometry::Rect> current(const std::vector<platform::RunningApplication>& running, platform::Accessibility& ax,
                                               std::optional<double> firstScreenHeight);

}  // namespace rodazi::DockFrame
