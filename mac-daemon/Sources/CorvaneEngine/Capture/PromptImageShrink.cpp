#include "CorvaneEngine/Capture/PromptImageShrink.h"

#include <turbojpeg.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <string_view>

#include "CorvaneEngine/Clipboard/ClipboardImageCodec.h"

namespace corvane::PromptImageFit {

namespace {

struct PromptJpegHandle {
  tjhandle handle;
  explicit PromptJpegHandle(tjhandle h) : handle(h) {}
  ~PromptJpegHandle() {
    if (handle) tjDestroy(handle);
  }
  PromptJpegHandle(const PromptJpegHandle&) = delete;
  PromptJpegHandle& operator=(const PromptJpegHandle&) = delete;
};

// Larger pictures than this are not ours; refusing them keeps a forged header from asking for
// gigabytes of pixels.
constexpr int64_t promptLargestSide = 16384;

}  // namespace

std::optional<std::vector<uint8_t>> shrunk(std::span<const uint8_t> data, const std::optional<platform::Size>& viewerScreen,
                                           double quality) {
  const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  // The picture's own pixel size, as stored, decides whether and how far it shrinks.
  const auto size = ClipboardImageCodec::pixelSize(bytes);
  if (!size || size->width > promptLargestSide || size->height > promptLargestSide) return std::nullopt;
  const auto longest = maxPixelSize(size->width, size->height, viewerScreen);
  if (!longest) return std::nullopt;

  // Decoded from the full picture, never an embedded thumbnail, and turned upright.
  const auto picture = ClipboardImageCodec::decodeUpright(bytes);
  if (!picture) return std::nullopt;
  const int width = int(picture->width), height = int(picture->height);

  // Longest side at most `longest`, the shape kept.
  const double scale = std::min(1.0, double(*longest) / double(std::max(width, height)));
  const int tw = std::clamp(int(std::lround(width * scale)), 1, width);
  const int th = std::clamp(int(std::lround(height * scale)), 1, height);
  SwsContext* scaler =
      sws_getContext(width, height, AV_PIX_FMT_RGBA, tw, th, AV_PIX_FMT_RGBA, SWS_AREA, nullptr, nullptr, nullptr);
  if (!scaler) return std::nullopt;
  std::vector<uint8_t> scaled(size_t(tw) * 4 * size_t(th));
  const uint8_t* src[4] = {reinterpret_cast<const uint8_t*>(picture->rgba.data()), nullptr, nullptr, nullptr};
  const int srcStride[4] = {width * 4, 0, 0, 0};
  uint8_t* dst[4] = {scaled.data(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {tw * 4, 0, 0, 0};
  const int rows = sws_scale(scaler, src, srcStride, 0, height, dst, dstStride);
  sws_freeContext(scaler);
  if (rows != th) return std::nullopt;

  PromptJpegHandle encoder(tjInitCompress());
  if (!encoder.handle) return std::nullopt;
  const double q = std::isfinite(quality) ? quality : 0;
  const int jpegQuality = std::clamp(int(std::lround(q * 100.0)), 1, 100);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  if (tjCompress2(encoder.handle, scaled.data(), tw, tw * 4, th, TJPF_RGBA, &out, &outSize, TJSAMP_420, jpegQuality,
                  0) != 0) {
    if (out) tjFree(out);
    return std::nullopt;
  }
  std::vector<uint8_t> jpeg(out, out + outSize);
  tjFree(out);
  return jpeg;
}

}  // namespace corvane::PromptImageFit
