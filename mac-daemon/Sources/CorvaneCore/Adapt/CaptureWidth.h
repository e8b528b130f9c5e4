#pragma once
// How many pixels the host captures and encodes: the desktop tab's width on the real screen and
// which limit set it, the native width of the physical monitor, the height that keeps a window's
// aspect, warm compression sessions prepared ahead of a resize, and the wallpaper picture's size.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "CorvaneCore/Codec/VideoCodec.h"

namespace corvane {

struct RealScreenWidth {
  enum class Reason : uint8_t { viewerArea, nativePixels, noMonitor, displayPixels, hostCeiling };

  int64_t width = 2;
  Reason reason = Reason::viewerArea;
  int64_t areaPixels = 2;
  int64_t zoom = 1;
  std::optional<int64_t> nativePixels;
  std::optional<int64_t> displayPixels;
  int64_t ceiling = 2;

  static constexpr int64_t maxZoom = 4;
  static constexpr int64_t minWidth = 2;

  static RealScreenWidth choose(std::optional<int64_t> nativePixels, std::optional<int64_t> displayPixels,
                                int64_t areaPixels, int64_t zoom, int64_t ceiling);
  static int64_t ceilingFor(int64_t configWidth) { return configWidth * 4; }
  bool changes(int64_t from) const { return width != from; }
  std::string line() const;

  bool operator==(const RealScreenWidth&) const = default;
};

namespace NativeBase {
struct Mode {
  int64_t points = 0;
  int64_t pixels = 0;
  bool native = false;
  bool operator==(const Mode&) const = default;
};
// The largest native mode's pixels, else the largest points of any mode.
std::optional<int64_t> width(std::span<const Mode> modes);
}  // namespace NativeBase

namespace CaptureSize {
inline constexpr int64_t minimumHeight = 2;
// The even height (at least 2) that keeps the aspect of `width` x `height` at `captureWidth`.
int64_t height(double width, double height, int64_t captureWidth);
}  // namespace CaptureSize

namespace WarmSession {
struct Key {
  int64_t width = 0;
  int64_t height = 0;
  VideoCodec codec = VideoCodec::h264;
  bool operator==(const Key&) const = default;
};
inline constexpr int64_t lifetimeMs = 3000;
inline bool isUsable(const Key& warm, int64_t readyAtMs, const Key& needed, int64_t nowMs) {
  return warm == needed && nowMs - readyAtMs < lifetimeMs;
}
}  // namespace WarmSession

namespace WallpaperQuality {
inline constexpr double jpegQuality = 0.75;
inline constexpr int64_t fallbackWidth = 1600;
inline constexpr int64_t maxWidth = 2048;
inline constexpr int64_t previewWidth = 720;
inline constexpr double previewQuality = 0.6;
inline constexpr double fullAfter = 6;
struct ScreenSize {
  double width = 0;
  double height = 0;
};
int64_t captureWidth(std::optional<ScreenSize> viewerScreen, int64_t displayPixelWidth);
int64_t previewCaptureWidth(int64_t displayPixelWidth);
}  // namespace WallpaperQuality

}  // namespace corvane
