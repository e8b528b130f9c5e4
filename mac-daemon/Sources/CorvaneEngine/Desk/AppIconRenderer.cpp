#include "CorvaneEngine/Desk/AppIconRenderer.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Box.h"
#include "CorvaneEngine/Desk/StillHeic.h"
#include "platform/ScreenCapture.h"
#include "platform/Workspace.h"

namespace corvane {

namespace {

// The process's icons, by key; only `clear` empties it.
Box<std::map<std::string, std::string>>& cache() {
  static Box<std::map<std::string, std::string>> icons;
  return icons;
}
// The icon line: one drawing at a time for the whole process.
std::mutex& line() {
  static std::mutex drawing;
  return drawing;
}
Box<AppIconRenderer::Encoder>& heicSeam() {
  static Box<AppIconRenderer::Encoder> seam;
  return seam;
}

std::optional<std::string> cached(const std::string& key) {
  return cache().with([&](auto& icons) -> std::optional<std::string> {
    auto it = icons.find(key);
    if (it == icons.end()) return std::nullopt;
    return it->second;
  });
}

std::optional<std::string> encodeHeic(const AppIconRenderer::Bitmap& bitmap) {
  const int n = bitmap.side;
  if (n < 1 || bitmap.rgba.size() != static_cast<std::size_t>(n) * n * 4) return std::nullopt;
  const int quality = static_cast<int>(std::lround(AppIconRenderer::heicQuality * 100));
  return still_heic::encode(bitmap.rgba.data(), n, n, 4, quality);
}

}  // namespace

AppIconRenderer::AppIconRenderer(double side, std::shared_ptr<platform::Workspace> workspace)
    : side_(side), workspace_(std::move(workspace)) {}

bool AppIconRenderer::isSystemDark() const { return workspace_ && workspace_->isDarkAppearance(); }

void AppIconRenderer::clear() {
  cache().with([](auto& icons) { icons.clear(); });
}

void AppIconRenderer::setHeicEncoder(Encoder encoder) { heicSeam().set(std::move(encoder)); }

std::string AppIconRenderer::key(std::string_view word, const std::string& bundleId) const {
  return std::string(word) + " " + std::to_string(static_cast<int64_t>(side_)) + " " + bundleId;
}

boost::asio::awaitable<std::optional<std::string>> AppIconRenderer::base64(platform::Pid pid,
                                                                           std::string bundleId) const {
  auto workspace = workspace_;
  const int pixels = std::max(1, static_cast<int>(std::lround(side_)));
  IconProvider icon = [workspace, pid, pixels]() -> std::optional<platform::PixelBuffer> {
    if (!workspace) return std::nullopt;
    return workspace->appIcon(pid, pixels);
  };
  auto named = key("app", bundleId);
  auto text = co_await render(std::move(named), std::move(icon));
  co_return text;
}

boost::asio::awaitable<std::optional<std::string>> AppIconRenderer::base64(std::filesystem::path fileURL,
                                                                           std::string bundleId) const {
  auto workspace = workspace_;
  const int pixels = std::max(1, static_cast<int>(std::lround(side_)));
  IconProvider icon = [workspace, fileURL, pixels]() -> std::optional<platform::PixelBuffer> {
    if (!workspace) return std::nullopt;
    return workspace->fileIcon(fileURL.string(), pixels);
  };
  auto named = key("file", bundleId);
  auto text = co_await render(std::move(named), std::move(icon));
  co_return text;
}

boost::asio::awaitable<std::optional<std::string>> AppIconRenderer::render(std::string key, IconProvider icon) const {
  if (auto hit = cached(key)) co_return hit;
  // Another request drawing now: wait a moment without holding this thread,
  // so that the engine's other work goes on, and try the line again.
  while (!line().try_lock()) (void)co_await after(lineRetry);
  std::optional<std::string> text;
  {
    std::lock_guard drawing(line(), std::adopt_lock);
    // A request queued before this one may have drawn the same key meanwhile.
    if (auto hit = cached(key)) co_return hit;
    const auto image = icon ? icon() : std::nullopt;
    const auto bitmap = image ? rendered(*image, side_) : std::nullopt;
    if (bitmap) {
      auto bytes = heic(*bitmap);
      if (!bytes) bytes = png(*bitmap);
      if (bytes) text = Base64::encode(std::string_view(*bytes));
    }
    if (text) cache().with([&](auto& icons) { icons[key] = *text; });
  }
  co_return text;
}

std::optional<AppIconRenderer::Bitmap> AppIconRenderer::rendered(const platform::PixelBuffer& image, double side) {
  if (!std::isfinite(side)) return std::nullopt;
  const long n = std::lround(side);
  if (n < 1 || n > 4096) return std::nullopt;
  if (image.width <= 0 || image.height <= 0 || image.planar ||
      image.bytes.size() < static_cast<std::size_t>(image.bytesPerRow) * image.height ||
      image.bytesPerRow < image.width * 4)
    return std::nullopt;
  Bitmap out;
  out.side = static_cast<int>(n);
  out.rgba.assign(static_cast<std::size_t>(n) * n * 4, 0);
  // Each target pixel averages the source pixels it covers (box filter), so
  // shrinking keeps the picture's weight and enlarging repeats pixels.
  for (long y = 0; y < n; ++y) {
    const int y0 = static_cast<int>(y * image.height / n);
    const int y1 = std::max(y0 + 1, static_cast<int>((y + 1) * image.height / n));
    for (long x = 0; x < n; ++x) {
      const int x0 = static_cast<int>(x * image.width / n);
      const int x1 = std::max(x0 + 1, static_cast<int>((x + 1) * image.width / n));
      uint64_t b = 0, g = 0, r = 0, a = 0, count = 0;
      for (int sy = y0; sy < y1; ++sy) {
        const uint8_t* row = image.row(sy);
        for (int sx = x0; sx < x1; ++sx) {
          const uint8_t* p = row + sx * 4;
          b += p[0];
          g += p[1];
          r += p[2];
          a += p[3];
          ++count;
        }
      }
      uint8_t* d = out.rgba.data() + (y * n + x) * 4;
      d[0] = static_cast<uint8_t>(r / count);
      d[1] = static_cast<uint8_t>(g / count);
      d[2] = static_cast<uint8_t>(b / count);
      d[3] = static_cast<uint8_t>(a / count);
    }
  }
  return out;
}

std::optional<std::string> AppIconRenderer::heic(const Bitmap& bitmap) {
  if (auto seam = heicSeam().get()) return seam(bitmap);
  return encodeHeic(bitmap);
}

std::optional<std::string> AppIconRenderer::png(const Bitmap& bitmap) {
  const int n = bitmap.side;
  if (n < 1 || bitmap.rgba.size() != static_cast<std::size_t>(n) * n * 4) return std::nullopt;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(n);
  image.height = static_cast<png_uint_32>(n);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, bitmap.rgba.data(), n * 4, nullptr)) return std::nullopt;
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, bitmap.rgba.data(), n * 4, nullptr))
    return std::nullopt;
  bytes.resize(size);
  return bytes;
}

}  // namespace corvane
