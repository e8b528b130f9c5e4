#pragma once
// A JPEG picture made in the test, each pixel's colour from `color(x, y)`.
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tethra::test {

inline std::vector<uint8_t> jpeg(int w, int h, const std::function<std::array<uint8_t, 3>(int, int)>& color) {
  std::vector<uint8_t> rgb(std::size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto c = color(x, y);
      std::copy(c.begin(), c.end(), rgb.begin() + (std::ptrdiff_t(y) * w + x) * 3);
    }
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(handle, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_444, 92, 0);
  std::vector<uint8_t> bytes(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  return bytes;
}

}  // namespace tethra::test
