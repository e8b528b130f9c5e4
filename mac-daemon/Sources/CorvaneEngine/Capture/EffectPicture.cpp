#include "CorvaneEngine/Capture/EffectPicture.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>
#include <limits>

#include "CorvaneEngine/Capture/JpegEncoder.h"

namespace corvane::EffectImage {

namespace {

// Sides that libswscale and libjpeg-turbo take as int byte counts.
constexpr int64_t effectMaxSide = std::numeric_limits<int>::max() / 8;

bool effectUsable(const PixelBuffer& p) {
  return p.pixels && p.width > 0 && p.height > 0 && p.width <= effectMaxSide && p.height <= effectMaxSide &&
         p.stride >= std::size_t(p.width) * 4;
}

// Draws `source` scaled to width x height at `target` (rows `targetStride` bytes apart).
bool effectDrawScaled(const PixelBuffer& source, int width, int height, uint8_t* target, std::size_t targetStride) {
  const std::size_t rowBytes = std::size_t(width) * 4;
  if (source.width == width && source.height == height) {
    for (int y = 0; y < height; ++y)
      std::memcpy(target + std::size_t(y) * targetStride, source.pixels.get() + std::size_t(y) * source.stride,
                  rowBytes);
    return true;
  }
  SwsContext* scaler = sws_getContext(int(source.width), int(source.height), AV_PIX_FMT_BGRA, width, height,
                                      AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (scaler == nullptr) return false;
  // The scaler writes fastest into rows aligned to 64 bytes; the canvas's halves are not.
  const std::size_t scaledStride = (rowBytes + 63) / 64 * 64;
  std::vector<uint8_t> scaled(scaledStride * std::size_t(height));
  const uint8_t* src[4] = {source.pixels.get(), nullptr, nullptr, nullptr};
  const int srcStride[4] = {int(source.stride), 0, 0, 0};
  uint8_t* dst[4] = {scaled.data(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {int(scaledStride), 0, 0, 0};
  const int rows = sws_scale(scaler, src, srcStride, 0, int(source.height), dst, dstStride);
  sws_freeContext(scaler);
  if (rows != height) return false;
  for (int y = 0; y < height; ++y)
    std::memcpy(target + std::size_t(y) * targetStride, scaled.data() + std::size_t(y) * scaledStride, rowBytes);
  return true;
}

}  // namespace

std::optional<PixelBuffer> image(const uint8_t* bgra, std::size_t bytesPerRow, int64_t width, int64_t height,
                                 std::optional<Rect> crop) {
  if (bgra == nullptr || width <= 0 || height <= 0 || width > effectMaxSide || height > effectMaxSide ||
      bytesPerRow < std::size_t(width) * 4)
    return std::nullopt;
  const Rect want = crop.value_or(Rect{0, 0, double(width), double(height)});
  if (!std::isfinite(want.x) || !std::isfinite(want.y) || !std::isfinite(want.width) || !std::isfinite(want.height))
    return std::nullopt;
  // Outward to whole pixels, then inside the frame.
  const double x0 = std::max(0.0, std::floor(want.x)), y0 = std::max(0.0, std::floor(want.y));
  const double x1 = std::min(double(width), std::ceil(want.x + want.width));
  const double y1 = std::min(double(height), std::ceil(want.y + want.height));
  if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
  const auto left = std::size_t(x0), top = std::size_t(y0);
  const auto w = int64_t(x1 - x0), h = int64_t(y1 - y0);

  PixelBuffer out = PixelBuffer::make(w, h);
  uint8_t* to = out.mutableBytes();
  for (int64_t i = 0; i < h; ++i)
    std::memcpy(to + std::size_t(i) * out.stride, bgra + (top + std::size_t(i)) * bytesPerRow + left * 4, out.stride);
  return out;
}

std::optional<PixelBuffer> compose(const std::optional<PixelBuffer>& before, const PixelBuffer& after,
                                   const Plan& plan) {
  if (!effectUsable(after)) return std::nullopt;
  if (plan.kind == Kind::pair && (!before || !effectUsable(*before))) return std::nullopt;
  const int64_t width = plan.width(), height = plan.height();
  if (!(plan.scaled.width >= 1 && plan.scaled.width <= double(effectMaxSide)) ||
      !(plan.scaled.height >= 1 && plan.scaled.height <= double(effectMaxSide)) || width < 1 || height < 1 ||
      width > effectMaxSide || height > effectMaxSide)
    return std::nullopt;
  const int half = int(plan.scaled.width), tall = int(plan.scaled.height);

  PixelBuffer canvas = PixelBuffer::make(width, height);
  uint8_t* bytes = canvas.mutableBytes();
  const auto grey = uint8_t(std::lround(gapGray * 255.0));
  for (int64_t x = 0; x < width; ++x) {
    uint8_t* p = bytes + x * 4;
    p[0] = p[1] = p[2] = grey;
    p[3] = 0xFF;
  }
  for (int64_t y = 1; y < height; ++y) std::memcpy(bytes + std::size_t(y) * canvas.stride, bytes, canvas.stride);

  if (plan.kind == Kind::after) {
    if (!effectDrawScaled(after, half, tall, bytes, canvas.stride)) return std::nullopt;
  } else {
    if (!effectDrawScaled(*before, half, tall, bytes, canvas.stride)) return std::nullopt;
    const std::size_t right = (std::size_t(half) + std::size_t(gap)) * 4;
    if (!effectDrawScaled(after, half, tall, bytes + right, canvas.stride)) return std::nullopt;
  }
  return canvas;
}

std::optional<std::vector<uint8_t>> jpeg(const PixelBuffer& picture, double quality) {
  if (!effectUsable(picture)) return std::nullopt;
  return JpegEncoding::data(picture, quality);
}

std::optional<AXEffect> effect(const PixelBuffer& frame, const std::vector<AXFrame>& changed, const EffectBase* base,
                               double quality) {
  if (!effectUsable(frame)) return std::nullopt;
  std::optional<Size> beforeSize;
  if (base) beforeSize = Size{double(base->image.width), double(base->image.height)};
  auto planned = plan(changed, frame.width, frame.height, beforeSize);
  if (!planned) return std::nullopt;
  auto after = image(frame.pixels.get(), frame.stride, frame.width, frame.height, planned->crop);
  if (!after) return std::nullopt;
  std::optional<PixelBuffer> before;
  if (planned->kind == Kind::pair) {
    if (!effectUsable(base->image)) return std::nullopt;
    before = image(base->image.pixels.get(), base->image.stride, base->image.width, base->image.height, planned->crop);
    if (!before) return std::nullopt;
  }
  auto canvas = compose(before, *after, *planned);
  if (!canvas) return std::nullopt;
  auto bytes = jpeg(*canvas, quality);
  if (!bytes) return std::nullopt;
  return AXEffect(*planned, frame.width, frame.height, base ? std::optional<int64_t>(base->seq) : std::nullopt,
                  std::move(*bytes));
}

}  // namespace corvane::EffectImage

namespace corvane::EffectFrames {

std::optional<AXEffect> picture(const CaptureBuffer& after, const EffectBase* base,
                                const std::vector<AXFrame>& changed, double quality) {
  // Any other pixel format is never read.
  if (!after.isBGRA() || after.base() == nullptr) return std::nullopt;
  return EffectImage::effect(after.picture(), changed, base, quality);
}

}  // namespace corvane::EffectFrames
