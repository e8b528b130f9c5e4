#include "CorvaneEngine/Video/PixelBuffer.h"

#include <vector>

namespace corvane {

PixelBuffer PixelBuffer::make(int64_t width, int64_t height) {
  PixelBuffer p;
  if (width < 0 || height < 0) return p;
  p.width = width;
  p.height = height;
  p.stride = static_cast<std::size_t>(width) * 4;
  auto store = std::make_shared<std::vector<uint8_t>>(p.stride * static_cast<std::size_t>(height));
  p.pixels = std::shared_ptr<const uint8_t>(store, store->data());
  return p;
}

}  // namespace corvane
