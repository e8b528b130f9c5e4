#include "CorvaneEngine/Capture/FrameShade.h"

namespace corvane {

std::optional<bool> FrameShade::isBlack(const CaptureBuffer& buffer) {
  if (!buffer || buffer.pixelFormat() != platform::kPixelFormat32BGRA) return std::nullopt;
  const uint8_t* base = buffer.base();
  const int64_t w = buffer.width(), h = buffer.height();
  if (w < 1 || h < 1 || !base) return std::nullopt;
  const size_t stride = size_t(buffer.bytesPerRow());
  for (int i = 0; i < gridSide; ++i) {
    const int64_t row = h * (2 * i + 1) / (2 * gridSide);
    const uint8_t* r = base + size_t(row) * stride;
    for (int j = 1; j < 2 * gridSide; j += 2) {
      const int64_t column = w * j / (2 * gridSide);
      const uint8_t* p = r + size_t(column) * 4;
      if (p[0] > darkest || p[1] > darkest || p[2] > darkest) return false;
    }
  }
  return true;
}

std::optional<FrameShade::Change> FrameShade::Watch::noting(bool black, HostClock::WallTime now) {
  checkedAt = now;
  if (!blackSince && black) {
    blackSince = now;
    return WentBlack{};
  }
  if (blackSince && !black) {
    double seconds = std::chrono::duration<double>(now - *blackSince).count();
    blackSince.reset();
    return CameBack{seconds};
  }
  return std::nullopt;
}

}  // namespace corvane
