#pragma once
// Recognises the window that draws the desktop picture.
#include <cstdint>
#include <optional>
#include <string_view>

#include "CorvaneCore/Geometry.h"

namespace corvane {

struct WallpaperWindow {
  // Share of the display's width and height the window must cover.
  static constexpr double coverage = 0.9;

  // A window below the icon layer titled with "wallpaper" (not "offscreen"; both case-insensitive in
  // the user's locale) covering most of a display and centred on it.
  static bool isCandidate(std::optional<std::string_view> title, int64_t layer, int64_t iconLayer,
                          const platform::Rect& frame, const platform::Rect& display);
};

}  // namespace corvane
