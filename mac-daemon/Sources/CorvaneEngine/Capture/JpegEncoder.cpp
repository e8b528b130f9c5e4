#include "CorvaneEngine/Capture/JpegEncoder.h"

#include <turbojpeg.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace corvane {

namespace {

int jpegQuality(double q) {
  if (!std::isfinite(q)) q = 0;
  return std::clamp(int(std::lround(q * 100.0)), 1, 100);
}

std::optional<std::vector<uint8_t>> compress(tjhandle handle, const uint8_t* pixels, int width, int stride,
                                             int height, double quality) {
  unsigned char* out = nullptr;
  unsigned long size = 0;
  if (tjCompress2(handle, pixels, width, stride, height, TJPF_BGRA, &out, &size, TJSAMP_420, jpegQuality(quality),
                  TJFLAG_FASTDCT) != 0) {
    if (out) tjFree(out);
    return std::nullopt;
  }
  std::vector<uint8_t> data(out, out + size);
  tjFree(out);
  return data;
}

}  // namespace

struct JpegEncoder::Impl {
  std::mutex mutex;
  tjhandle handle = nullptr;
  SwsContext* scaler = nullptr;
  std::vector<uint8_t> scaled;
  ~Impl() {
    if (handle) tjDestroy(handle);
    if (scaler) sws_freeContext(scaler);
  }
};

JpegEncoder::JpegEncoder() : impl_(std::make_unique<Impl>()) { impl_->handle = tjInitCompress(); }
JpegEncoder::~JpegEncoder() = default;

std::optional<std::vector<uint8_t>> JpegEncoder::encode(const CaptureBuffer& buffer, double quality,
                                                        std::optional<int> maxWidth) {
  const uint8_t* base = buffer.base();
  if (!base || !buffer.isBGRA()) return std::nullopt;
  std::lock_guard l(impl_->mutex);
  if (!impl_->handle) return std::nullopt;
  const int w = buffer.width(), h = buffer.height();
  if (!maxWidth || *maxWidth <= 0 || w <= *maxWidth)
    return compress(impl_->handle, base, w, buffer.bytesPerRow(), h, quality);
  // Narrowed: the same aspect at maxWidth pixels wide.
  const int tw = *maxWidth;
  const int th = std::max(1, int(std::lround(double(h) * double(tw) / double(w))));
  impl_->scaler = sws_getCachedContext(impl_->scaler, w, h, AV_PIX_FMT_BGRA, tw, th, AV_PIX_FMT_BGRA, SWS_AREA,
                                       nullptr, nullptr, nullptr);
  if (!impl_->scaler) return std::nullopt;
  impl_->scaled.resize(size_t(tw) * 4 * size_t(th));
  const uint8_t* src[4] = {base, nullptr, nullptr, nullptr};
  const int srcStride[4] = {buffer.bytesPerRow(), 0, 0, 0};
  uint8_t* dst[4] = {impl_->scaled.data(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {tw * 4, 0, 0, 0};
  if (sws_scale(impl_->scaler, src, srcStride, 0, h, dst, dstStride) != th) return std::nullopt;
  return compress(impl_->handle, impl_->scaled.data(), tw, tw * 4, th, quality);
}

std::optional<std::vector<uint8_t>> JpegEncoding::data(const CaptureBuffer& image, double quality) {
  const uint8_t* base = image.base();
  if (!base || !image.isBGRA()) return std::nullopt;
  tjhandle handle = tjInitCompress();
  if (!handle) return std::nullopt;
  auto out = compress(handle, base, image.width(), image.bytesPerRow(), image.height(), quality);
  tjDestroy(handle);
  return out;
}

std::optional<std::vector<uint8_t>> JpegEncoding::data(const PixelBuffer& image, double quality) {
  if (!image.pixels || image.width <= 0 || image.height <= 0 || image.width > INT32_MAX / 4 ||
      image.height > INT32_MAX || image.stride < size_t(image.width) * 4 || image.stride > size_t(INT32_MAX))
    return std::nullopt;
  tjhandle handle = tjInitCompress();
  if (!handle) return std::nullopt;
  auto out = compress(handle, image.pixels.get(), int(image.width), int(image.stride), int(image.height), quality);
  tjDestroy(handle);
  return out;
}

}  // namespace corvane
