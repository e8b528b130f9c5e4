#pragma once
// The picture of the main display's wallpaper that devices draw behind the
// mirrored windows: the system's wallpaper window captured alone, else the
// main display without the windows at or above the desktop icons' level; as
// Base64 JPEG sized for the viewer's screen (quality 0.75) or as a preview
// (at most 720 pixels wide, quality 0.6). A 160-pixel fingerprint tells the
// feed that the wallpaper changed.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Adapt/CaptureWidth.h"
#include "CorvaneCore/Box.h"
#include "CorvaneCore/Policies/RefusalLines.h"
#include "platform/ScreenCapture.h"

namespace platform {
class Displays;
}  // namespace platform

namespace corvane {

class WallpaperRenderer {
 public:
  static constexpr int64_t probeWidth = 160;
  // The window level of the desktop icons.
  static int64_t iconLayer();

  WallpaperRenderer(std::shared_ptr<platform::ScreenCapture> capture, std::shared_ptr<platform::Displays> displays);

  std::function<void(const std::string&)> onLog;

  // Nothing when the content cannot be read, there is no display, no image or no JPEG.
  boost::asio::awaitable<std::optional<std::string>> capture(std::optional<WallpaperQuality::ScreenSize> viewerScreen,
                                                             bool preview) const;
  boost::asio::awaitable<std::optional<std::vector<uint8_t>>> probe() const;

  // The steps, for tests: the display to capture, and the window to capture
  // alone (the highest-layer candidate, the first among equals).
  static const platform::ShareableDisplay* mainDisplay(const platform::ShareableContent& content,
                                                       platform::DisplayID main);
  static const platform::ShareableWindow* wallpaperWindow(const platform::ShareableContent& content,
                                                          const platform::Rect& display);

 private:
  // What is shown now and the main display in it; none without a capture
  // source, shareable content or any display.
  struct Scene {
    platform::ShareableContent content;
    platform::ShareableDisplay display;
  };
  boost::asio::awaitable<std::optional<Scene>> scene() const;
  // A capture's line, within a bound: every device that comes asks for a picture, and devices
  // coming by the thousand would otherwise each write one (100 at once, then one every 10 s,
  // with a count of those left out).
  void logCapture(const std::string& line) const;
  std::shared_ptr<Box<RefusalLines>> captureLines_ = std::make_shared<Box<RefusalLines>>();
  boost::asio::awaitable<std::optional<platform::PixelBufferRef>> still(platform::ContentFilter filter, int width,
                                                                       int height) const;
  boost::asio::awaitable<std::optional<platform::PixelBufferRef>> picture(const platform::ShareableContent& content,
                                                                         const platform::ShareableDisplay& display,
                                                                         int64_t width) const;

  std::shared_ptr<platform::ScreenCapture> capture_;
  std::shared_ptr<platform::Displays> displays_;
};

}  // namespace corvane
