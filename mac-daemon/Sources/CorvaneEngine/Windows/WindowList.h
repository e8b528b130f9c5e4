#pragma once
// The windows on screen now, front to back, as the window server lists them,
// and two lookups over such a list: a window by number, and the topmost
// window of a process at a point among the layers that take clicks.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "CorvaneCore/Windows/WindowTarget.h"
#include "platform/WindowServer.h"

namespace corvane::WindowList {

// Ordinary, floating, modal-panel and pop-up-menu windows: the only layers a press is aimed at.
inline constexpr std::array<int64_t, 4> clickableLayers{0, 3, 8, 101};
bool isClickableLayer(int64_t layer);

// On-screen windows without desktop elements; records without a number,
// owner or layer, fully transparent ones and those 1 point or less in a
// dimension are left out. Empty when the list cannot be read.
std::vector<WindowTarget> onScreen(platform::WindowServer& server);
std::optional<WindowTarget> window(int64_t id, const std::vector<WindowTarget>& list);
std::optional<WindowTarget> topmost(int64_t pid, platform::Point at, const std::vector<WindowTarget>& list);

}  // namespace corvane::WindowList
