#pragma once
// The icon an X11 application sets on its own windows (_NET_WM_ICON), for
// apps whose desktop entry names no icon we can read (or that have no entry,
// as xclock or a program started from a terminal). Internal to platform/x11.
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <span>

#include "platform/ScreenCapture.h"

namespace platform::x11 {

class X11Connection;

// From the property's 32-bit items (width, height, then width × height ARGB
// pixels, again for each size the app offers): the size nearest `side` (the
// smallest at or above it, else the largest), fitted into a clear square of
// side × side BGRA pixels. Nothing for an empty or malformed list.
std::optional<PixelBuffer> iconFromProperty(std::span<const uint32_t> items, int side);

// The window's own icon; nothing when it sets none or cannot be read.
std::optional<PixelBuffer> windowIcon(X11Connection& x, xcb_window_t window, int side);

}  // namespace platform::x11
