// A 32-bit BGRA test picture whose every pixel changes from one index to the
// next, so an encoder can skip nothing: the video benchmarks play a round of
// these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CorvaneEngine/Video/PixelBuffer.h"

inline corvane::PixelBuffer movingPicture(int width, int height, int index) {
  auto picture = corvane::PixelBuffer::make(width, height);
  uint8_t* p = picture.mutableBytes();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* px = p + std::size_t(y) * picture.stride + std::size_t(x) * 4;
      px[0] = uint8_t(x + index * 4);
      px[1] = uint8_t(y + index * 2);
      px[2] = uint8_t((x ^ y) + index);
      px[3] = 255;
    }
  return picture;
}
