#include "CorvaneEngine/Capture/PromptImageShrink.h"

#include <turbojpeg.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <memory>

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
  if (data.empty()) return std::nullopt;
  PromptJpegHandle decoder(tjInitDecompress());
  if (!decoder.handle) return std::nullopt;
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  auto* bytes = const_cast<unsigned char*>(data.data());
  if (tjDecompressHeader3(decoder.handle, bytes, static_cast<unsigned long>(data.size()), &width, &height,
                          &subsampling, &colorspace) != 0)
    return std::nullopt;
  if (width <= 0 || height <= 0 || width > promptLargestSide || height > promptLargestSide) return std::nullopt;
  const auto longest = maxPixelSize(width, height, viewerScreen);
  if (!longest) return std::nullopt;

  std::vector<uint8_t> pixels(size_t(width) * 4 * size_t(height));
  if (tjDecompress2(decoder.handle, bytes, static_cast<unsigned long>(data.size()), pixels.data(), width,
                    width * 4, height, TJPF_BGRA, 0) != 0)
    return std::nullopt;

  // Longest side at most `longest`, the shape kept.
  const double scale = double(*longest) / double(std::max(width, height));
  const int tw = std::clamp(int(std::lround(width * scale)), 1, width);
  const int th = std::clamp(int(std::lround(height * scale)), 1, height);
  SwsContext* scaler =
      sws_getContext(width, height, AV_PIX_FMT_BGRA, tw, th, AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr, nullptr);
  if (!scaler) return std::nullopt;
  std::vector<uint8_t> scaled(size_t(tw) * 4 * size_t(th));
  const uint8_t* src[4] = {pixels.data(), nullptr, nullptr, nullptr};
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
  unsigned long size = 0;
  if (tjCompress2(encoder.handle, scaled.data(), tw, tw * 4, th, TJPF_BGRA, &out, &size, TJSAMP_420, jpegQuality,
                  0) != 0) {
    if (out) tjFree(out);
    return std::nullopt;
  }
  std::vector<uint8_t> jpeg(out, out + size);
  tjFree(out);
  return jpeg;
}

}  // namespace corvane::PromptImageFit
