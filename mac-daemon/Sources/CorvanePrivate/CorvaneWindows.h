#pragma once
// Reaching one window of an app by its window-server number through the
// accessibility tree: its element, its number, un-minimising and placing it.
// Accessibility failures answer "not found" (nothing, 0 or false), and so do
// ids outside their ranges (process ids are signed 32-bit, window numbers
// unsigned 32-bit and never 0): a wider id is never cut down onto another window.
#include <cstdint>
#include <optional>

#include "platform/Accessibility.h"

namespace corvane {

// Whether a placed window may stand off the asked frame (points).
inline constexpr double windowFrameTolerance = 4;

std::optional<platform::AXElement> CorvaneCopyWindowElement(platform::Accessibility& ax, int64_t pid,
                                                            int64_t windowId);
// The element's window number, 0 when it cannot be told.
platform::WindowNumber CorvaneWindowIdentifier(platform::Accessibility& ax, const platform::AXElement& element);
// True only when the window was found and the system took the un-minimising.
bool CorvaneRestoreMinimizedWindow(platform::Accessibility& ax, int64_t pid, int64_t windowId);
// Sets position, size and position again; true only when the window was found
// and reads back at the asked frame within 4 points.
bool CorvaneSetWindowFrame(platform::Accessibility& ax, int64_t pid, int64_t windowId, double x, double y,
                           double width, double height);

}  // namespace corvane
