// The effect picture of an action on a 2880 x 1800 frame with a small change
// (a 64 x 32 spot near the middle): plan, cut the crop's rows out of the frame
// (and of the kept before frame), compose both halves on the grey canvas and
// encode. The baseline, in the same run, only JPEG-encodes an already composed
// picture of the same output size: the whole step should cost at most 1.5x it,
// which holds only while the frame itself is never copied or scanned whole.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "CorvaneEngine/Capture/EffectPicture.h"

using namespace corvane;
namespace EI = corvane::EffectImage;

namespace {

constexpr int64_t benchFrameW = 2880, benchFrameH = 1800;

PixelBuffer benchFrame(bool withSpot) {
  PixelBuffer p = PixelBuffer::make(benchFrameW, benchFrameH);
  uint8_t* bytes = p.mutableBytes();
  // A soft gradient, so that the encoder has real work.
  for (int64_t y = 0; y < benchFrameH; ++y)
    for (int64_t x = 0; x < benchFrameW; ++x) {
      uint8_t* px = bytes + std::size_t(y) * p.stride + std::size_t(x) * 4;
      px[0] = uint8_t(x / 12);
      px[1] = uint8_t(y / 8);
      px[2] = uint8_t((x + y) / 20);
      px[3] = 0xFF;
    }
  if (withSpot)
    for (int64_t y = benchFrameH / 2; y < benchFrameH / 2 + 32; ++y)
      std::memset(bytes + std::size_t(y) * p.stride + std::size_t(benchFrameW / 2) * 4, 0xC0, 64 * 4);
  return p;
}

const std::vector<AXFrame> benchSpot{AXFrame{0.5, 0.5, 64.0 / double(benchFrameW), 32.0 / double(benchFrameH)}};

void BM_EffectPicture_Pair(benchmark::State& st) {
  const PixelBuffer now = benchFrame(true);
  const EffectBase base{1, benchFrame(false)};
  int64_t width = 0, height = 0;
  for (auto _ : st) {
    auto effect = EI::effect(now, benchSpot, &base, 0.8);
    if (!effect) {
      st.SkipWithError("no effect picture");
      break;
    }
    width = effect->width;
    height = effect->height;
    benchmark::DoNotOptimize(effect->jpeg.data());
  }
  st.SetLabel(std::to_string(width) + "x" + std::to_string(height) + " pair");
}
BENCHMARK(BM_EffectPicture_Pair)->Unit(benchmark::kMicrosecond);

void BM_EffectPicture_AfterOnly(benchmark::State& st) {
  const PixelBuffer now = benchFrame(true);
  int64_t width = 0, height = 0;
  for (auto _ : st) {
    auto effect = EI::effect(now, benchSpot, nullptr, 0.8);
    if (!effect) {
      st.SkipWithError("no effect picture");
      break;
    }
    width = effect->width;
    height = effect->height;
    benchmark::DoNotOptimize(effect->jpeg.data());
  }
  st.SetLabel(std::to_string(width) + "x" + std::to_string(height) + " after");
}
BENCHMARK(BM_EffectPicture_AfterOnly)->Unit(benchmark::kMicrosecond);

// Baseline: encoding the pair's already composed picture, at the same size and quality.
void BM_Baseline_JpegOfComposedPair(benchmark::State& st) {
  const PixelBuffer now = benchFrame(true);
  const PixelBuffer before = benchFrame(false);
  auto plan = EI::plan(benchSpot, benchFrameW, benchFrameH, EI::Size{double(benchFrameW), double(benchFrameH)});
  std::optional<PixelBuffer> canvas;
  if (plan) {
    auto b = EI::image(before.pixels.get(), before.stride, benchFrameW, benchFrameH, plan->crop);
    auto a = EI::image(now.pixels.get(), now.stride, benchFrameW, benchFrameH, plan->crop);
    if (a && b) canvas = EI::compose(b, *a, *plan);
  }
  if (!canvas) {
    st.SkipWithError("no composed picture");
    return;
  }
  for (auto _ : st) {
    auto jpeg = EI::jpeg(*canvas, 0.8);
    benchmark::DoNotOptimize(jpeg);
  }
  st.SetLabel(std::to_string(canvas->width) + "x" + std::to_string(canvas->height));
}
BENCHMARK(BM_Baseline_JpegOfComposedPair)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
