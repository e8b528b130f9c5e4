#include "CorvaneEngine/Capture/CaptureBuffer.h"

namespace corvane {

namespace {
std::atomic<uint64_t> nextBufferId{1};
}

CaptureBuffer::CaptureBuffer(platform::PixelBufferRef buffer) : buffer_(std::move(buffer)) {
  if (buffer_) id_ = nextBufferId.fetch_add(1, std::memory_order_relaxed);
}

const uint8_t* CaptureBuffer::base() const {
  if (!buffer_ || buffer_->bytes.empty() || buffer_->width <= 0 || buffer_->height <= 0) return nullptr;
  if (buffer_->bytesPerRow < buffer_->width * 4) return nullptr;
  if (buffer_->bytes.size() < size_t(buffer_->bytesPerRow) * size_t(buffer_->height)) return nullptr;
  return buffer_->bytes.data();
}

CaptureBuffer CaptureBuffer::copy() const {
  if (!buffer_) return {};
  return CaptureBuffer(std::make_shared<platform::PixelBuffer>(*buffer_));
}

PixelBuffer CaptureBuffer::picture() const {
  PixelBuffer p;
  const uint8_t* b = base();
  if (!b || !isBGRA()) return p;
  p.width = buffer_->width;
  p.height = buffer_->height;
  p.stride = size_t(buffer_->bytesPerRow);
  p.pixels = std::shared_ptr<const uint8_t>(buffer_, b);
  return p;
}

}  // namespace corvane
