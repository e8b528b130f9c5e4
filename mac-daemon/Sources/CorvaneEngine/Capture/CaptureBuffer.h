#pragma once
// One captured picture: a reference-counted BGRA buffer (from the stream's
// pool, or a copy) with its stride and an id. Handing it on shares the pixels;
// whoever wants to paint a picture that others may hold paints a copy().
#include <atomic>
#include <cstdint>
#include <memory>

#include "CorvaneEngine/Video/PixelBuffer.h"
#include "platform/ScreenCapture.h"

namespace corvane {

class CaptureBuffer {
 public:
  CaptureBuffer() = default;
  // Wraps a buffer under a fresh id; nothing for a null buffer.
  explicit CaptureBuffer(platform::PixelBufferRef buffer);

  explicit operator bool() const { return buffer_ != nullptr; }
  uint64_t id() const { return id_; }
  int width() const { return buffer_ ? buffer_->width : 0; }
  int height() const { return buffer_ ? buffer_->height : 0; }
  int bytesPerRow() const { return buffer_ ? buffer_->bytesPerRow : 0; }
  uint32_t pixelFormat() const { return buffer_ ? buffer_->pixelFormat : 0; }
  bool planar() const { return buffer_ && buffer_->planar; }
  // 32-bit BGRA in one plane.
  bool isBGRA() const { return buffer_ && buffer_->pixelFormat == platform::kPixelFormat32BGRA && !buffer_->planar; }
  // The first byte of the first row; null when the buffer has no pixel memory
  // or its memory is shorter than its rows claim.
  const uint8_t* base() const;
  uint8_t* mutableBase() const { return const_cast<uint8_t*>(base()); }

  const platform::PixelBufferRef& buffer() const { return buffer_; }
  // A private copy of the pixels under a new id.
  CaptureBuffer copy() const;
  // The encoder's view of the same pixels; keeps the buffer alive while held.
  PixelBuffer picture() const;

 private:
  platform::PixelBufferRef buffer_;
  uint64_t id_ = 0;
};

}  // namespace corvane
