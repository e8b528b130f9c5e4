// The palette of a 5120 × 2880 wallpaper JPEG, against libjpeg-turbo's scaled
// decode of it alone (the same 1/8 decode the palette starts with). The
// figure to read is the ratio of the two (target: at most 1.5): the area
// average over the decoded pixels and the hue buckets should cost little
// beside the decode.
#include <benchmark/benchmark.h>

#include <turbojpeg.h>

#include <cstdint>
#include <vector>

#include "TethraKit/Tabs/WallpaperPalette.h"

namespace {

constexpr int kWidth = 5120;
constexpr int kHeight = 2880;

// Smooth bands of several hues with some grain, as a photograph's sky and land.
std::vector<uint8_t> wallpaperJpeg() {
  std::vector<uint8_t> pixels(std::size_t(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      auto* p = pixels.data() + (std::size_t(y) * kWidth + std::size_t(x)) * 3;
      const int grain = int((uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) >> 28);
      p[0] = uint8_t((x * 255 / kWidth + grain) & 0xFF);
      p[1] = uint8_t((y * 200 / kHeight + 30) & 0xFF);
      p[2] = uint8_t(((kWidth - x) * 180 / kWidth + y * 60 / kHeight) & 0xFF);
    }
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(handle, pixels.data(), kWidth, 0, kHeight, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
  std::vector<uint8_t> jpeg(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  return jpeg;
}

const std::vector<uint8_t>& jpeg() {
  static const std::vector<uint8_t> bytes = wallpaperJpeg();
  return bytes;
}

void BM_WallpaperPalette(benchmark::State& state) {
  const auto& bytes = jpeg();
  for (auto _ : state) {
    auto colours = tethra::WallpaperPalette::colors(bytes);
    benchmark::DoNotOptimize(colours.data());
  }
}

void BM_ScaledDecodeAlone(benchmark::State& state) {
  const auto& bytes = jpeg();
  tjhandle handle = tjInitDecompress();
  const tjscalingfactor eighth{1, 8};
  const int w = TJSCALED(kWidth, eighth), h = TJSCALED(kHeight, eighth);
  std::vector<uint8_t> rgba(std::size_t(w) * std::size_t(h) * 4);
  for (auto _ : state) {
    tjDecompress2(handle, const_cast<unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()),
                  rgba.data(), w, 0, h, TJPF_RGBA, 0);
    benchmark::DoNotOptimize(rgba.data());
  }
  tjDestroy(handle);
}

}  // namespace

BENCHMARK(BM_WallpaperPalette)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaledDecodeAlone)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
