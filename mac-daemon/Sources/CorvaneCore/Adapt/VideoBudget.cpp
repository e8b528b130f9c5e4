#include "CorvaneCore/Adapt/VideoBudget.h"

#include <algorithm>

#include "CorvaneCore/Format.h"

namespace corvane::VideoBudget {

int64_t bitrate(int64_t width, int64_t height, int64_t fps, int64_t reference, double factor, int64_t floor,
                int64_t ceiling) {
  width = std::max<int64_t>(width, 0);
  height = std::max<int64_t>(height, 0);
  fps = std::max<int64_t>(fps, 0);
  int64_t pixels = width * height;
  double bits = factor * ((static_cast<double>(fps) / static_cast<double>(referenceFps)) *
                          ((static_cast<double>(pixels) / static_cast<double>(referencePixels)) *
                           static_cast<double>(reference)));
  int64_t result = std::max(Format::rounded(bits), floor);
  return std::min(result, ceiling);
}

}  // namespace corvane::VideoBudget
