#pragma once
// The system's screen-sharing badge on a captured window: finding it in the
// window list, and painting it (or any other window-relative area) out of a
// frame with the colour of the window around it.
#include <cstdint>
#include <optional>
#include <vector>

#include "CorvaneEngine/Capture/CaptureBuffer.h"
#include "platform/Geometry.h"
#include "platform/WindowServer.h"

namespace corvane {

struct SharingBadge {
  struct Window {
    int64_t pid = 0;
    int64_t id = 0;
    int64_t layer = 0;
    platform::Rect frame;
    bool operator==(const Window&) const = default;
  };
  struct PixelArea {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelArea&) const = default;
  };
  struct Fill {
    PixelArea area;
    int sampleX = 0, sampleY = 0;
    bool operator==(const Fill&) const = default;
  };

  static constexpr double badgeWidth = 66;
  static constexpr double badgeHeight = 20;
  static constexpr double slack = 1;

  // Every on-screen window except desktop elements, as the system lists them.
  static std::vector<Window> onScreenWindows(platform::WindowServer& server);
  // Badges of window `windowId` owned by `pid`, relative to its top-left corner.
  static std::vector<platform::Rect> offsets(const std::vector<Window>& windows, int64_t pid, int64_t windowId);

  static std::optional<PixelArea> pixelArea(const platform::Rect& rect, const platform::Size& windowSize,
                                            int frameWidth, int frameHeight);
  // Paints each window-relative rectangle with the colour of its own top-left pixel.
  static void cover(const CaptureBuffer& buffer, const std::vector<platform::Rect>& offsets,
                    const platform::Size& windowSize);
  static void cover(const CaptureBuffer& buffer, const std::vector<PixelArea>& areas);
  // Paints one rectangle with the colour just right of it, at its middle height.
  static void coverBeside(const CaptureBuffer& buffer, const platform::Rect& offset, const platform::Size& windowSize);

 private:
  static void paint(const CaptureBuffer& buffer, const std::vector<Fill>& fills);
};

}  // namespace corvane
