#include "CorvaneEngine/Desk/WallpaperRenderer.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cmath>

#include "CorvaneEngine/Capture/PlatformAnswer.h"
#include "CorvaneCore/Base64.h"
#include "CorvaneEngine/Capture/JpegEncoder.h"
#include "CorvaneCore/Policies/WallpaperWindow.h"
#include "platform/Displays.h"
#include "platform/WindowServer.h"

namespace corvane {

namespace wallpaper_renderer {

namespace asio = boost::asio;

int heightFor(double width, double frameWidth, double frameHeight) {
  if (!(frameWidth > 0) || !std::isfinite(frameHeight)) return 1;
  return std::max(1, static_cast<int>(std::lround(frameHeight * width / frameWidth)));
}

}  // namespace wallpaper_renderer

int64_t WallpaperRenderer::iconLayer() {
  static const int64_t level = platform::WindowLayer::desktopIcon;
  return level;
}

WallpaperRenderer::WallpaperRenderer(std::shared_ptr<platform::ScreenCapture> capture,
                                     std::shared_ptr<platform::Displays> displays)
    : capture_(std::move(capture)), displays_(std::move(displays)) {}

const platform::ShareableDisplay* WallpaperRenderer::mainDisplay(const platform::ShareableContent& content,
                                                                 platform::DisplayID main) {
  for (const auto& d : content.displays)
    if (d.displayID == main) return &d;
  return content.displays.empty() ? nullptr : &content.displays.front();
}

const platform::ShareableWindow* WallpaperRenderer::wallpaperWindow(const platform::ShareableContent& content,
                                                                    const platform::Rect& display) {
  const platform::ShareableWindow* best = nullptr;
  for (const auto& w : content.windows) {
    if (!w.isOnScreen) continue;
    const std::optional<std::string_view> title =
        w.title ? std::optional<std::string_view>(*w.title) : std::nullopt;
    if (!WallpaperWindow::isCandidate(title, w.windowLayer, iconLayer(), w.frame, display)) continue;
    if (!best || w.windowLayer > best->windowLayer) best = &w;
  }
  return best;
}

boost::asio::awaitable<std::optional<platform::PixelBufferRef>> WallpaperRenderer::still(platform::ContentFilter filter,
                                                                                        int width, int height) const {
  platform::StreamConfiguration config;
  config.width = width;
  config.height = height;
  config.showsCursor = false;
  auto capture = capture_;
  auto result = co_await platformAnswer<platform::FrameSample>(
      [capture, filter, config](platform::Completion<platform::FrameSample> done) {
        capture->captureSample(filter, config, std::move(done));
      });
  if (!result->ok() || !result->value().image) co_return std::nullopt;
  co_return result->value().image;
}

boost::asio::awaitable<std::optional<platform::PixelBufferRef>> WallpaperRenderer::picture(
    const platform::ShareableContent& content, const platform::ShareableDisplay& display, int64_t width) const {
  const platform::Rect bounds = displays_ ? displays_->bounds(display.displayID) : display.frame;
  if (const auto* window = wallpaperWindow(content, bounds)) {
    platform::ContentFilter alone;
    alone.kind = platform::ContentFilter::Kind::desktopIndependentWindow;
    alone.window = window->windowID;
    const int height = wallpaper_renderer::heightFor(double(width), window->frame.width, window->frame.height);
    auto image = co_await still(alone, static_cast<int>(width), height);
    if (image) co_return image;
  }
  platform::ContentFilter desktop;
  desktop.kind = platform::ContentFilter::Kind::displayExcludingWindows;
  desktop.display = display.displayID;
  for (const auto& w : content.windows)
    if (w.windowLayer >= iconLayer()) desktop.windows.push_back(w.windowID);
  const int height = wallpaper_renderer::heightFor(double(width), double(display.width), double(display.height));
  auto image = co_await still(desktop, static_cast<int>(width), height);
  co_return image;
}

boost::asio::awaitable<std::optional<WallpaperRenderer::Scene>> WallpaperRenderer::scene() const {
  if (!capture_) co_return std::nullopt;
  auto capture = capture_;
  std::function<void(platform::Completion<platform::ShareableContent>)> start =
      [capture](platform::Completion<platform::ShareableContent> done) {
        capture->shareableContent(false, false, std::move(done));
      };
  auto content = co_await platformAnswer<platform::ShareableContent>(std::move(start));
  if (!content->ok()) co_return std::nullopt;
  const auto main = displays_ ? displays_->mainDisplay() : platform::DisplayID{0};
  const auto* display = mainDisplay(content->value(), main);
  if (!display) co_return std::nullopt;
  co_return Scene{content->value(), *display};
}

void WallpaperRenderer::logCapture(const std::string& line) const {
  if (!onLog) return;
  const auto turn =
      captureLines_->with([](RefusalLines& lines) { return lines.admit("wallpaper", HostClock::now()); });
  if (!turn.write) return;
  if (turn.omitted > 0) onLog(RefusalLines::omittedLine("wallpaper", turn.omitted, "capturas do "));
  onLog(line);
}

boost::asio::awaitable<std::optional<std::string>> WallpaperRenderer::capture(
    std::optional<WallpaperQuality::ScreenSize> viewerScreen, bool preview) const {
  auto shown = co_await scene();
  if (!shown) co_return std::nullopt;
  const auto mode = displays_ ? displays_->copyDisplayMode(shown->display.displayID) : std::nullopt;
  const int64_t pixelWidth = mode && mode->pixelWidth > 0 ? mode->pixelWidth : shown->display.width;
  const int64_t target = preview ? WallpaperQuality::previewCaptureWidth(pixelWidth)
                                 : WallpaperQuality::captureWidth(viewerScreen, pixelWidth);
  auto image = co_await picture(shown->content, shown->display, target);
  if (!image) {
    if (onLog)
      onLog("wallpaper: captura falhou · display " + std::to_string(pixelWidth) + "px · alvo " +
            std::to_string(target));
    co_return std::nullopt;
  }
  logCapture("wallpaper " + std::to_string((*image)->width) + "×" + std::to_string((*image)->height) + " · display " +
             std::to_string(pixelWidth) + "px · alvo " + std::to_string(target) + (preview ? " · prévia" : ""));
  const auto jpeg =
      JpegEncoding::data(CaptureBuffer(*image), preview ? WallpaperQuality::previewQuality : WallpaperQuality::jpegQuality);
  if (!jpeg) co_return std::nullopt;
  co_return Base64::encode(std::span<const uint8_t>(*jpeg));
}

boost::asio::awaitable<std::optional<std::vector<uint8_t>>> WallpaperRenderer::probe() const {
  auto shown = co_await scene();
  if (!shown) co_return std::nullopt;
  auto image = co_await picture(shown->content, shown->display, probeWidth);
  if (!image) co_return std::nullopt;
  co_return JpegEncoding::data(CaptureBuffer(*image), WallpaperQuality::jpegQuality);
}

}  // namespace corvane
