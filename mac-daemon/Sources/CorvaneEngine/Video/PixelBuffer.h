#pragma once
// A captured picture: 32-bit BGRA rows with a stride, shared rather than copied
// so that the encoder's pending slot can hold it without a copy.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace corvane {

struct PixelBuffer {
  int64_t width = 0;
  int64_t height = 0;
  std::size_t stride = 0;                 // bytes per row, at least width * 4
  std::shared_ptr<const uint8_t> pixels;  // first byte of the first row

  // A new zero-filled picture with a tight stride.
  static PixelBuffer make(int64_t width, int64_t height);
  // Writable access to a picture made by `make` (tests, benchmarks, capture stand-ins).
  uint8_t* mutableBytes() const { return const_cast<uint8_t*>(pixels.get()); }
};

}  // namespace corvane
