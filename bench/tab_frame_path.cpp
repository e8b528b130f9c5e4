// The per-frame calls the video path makes on one tab: a captured frame
// through `missesFrame` on an unfrozen tab, then for its encoded frame
// `noteEncoded`, `noteDemand`, `observeResolution` with a budget and
// `galleryTileDue`, at 60 frames a second of virtual time. Each benchmark
// reports time and heap allocations per frame once the tab's trailing lists
// have reached their working size (a warm-up of 10 s of frames runs first).
// Goal: no allocation per frame.
#include <benchmark/benchmark.h>

#include "AllocationCount.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "CorvaneEngine/Tabs/Tab.h"

namespace {

using namespace corvane;

constexpr auto framePeriod = std::chrono::microseconds(16'667);

struct TabBench {
  std::unique_ptr<Tab> tab;
  CaptureBuffer captured;
  EncodedVideoFrame delta;
  EncodedVideoFrame key;
  HostClock::time_point at = HostClock::time_point{} + std::chrono::hours(1);
  int64_t n = 0;

  TabBench() {
    Tab::Fixed f;
    f.id = 3;
    WindowInfo w;
    w.id = 77;
    w.app = "TextPad";
    w.title = "Notes";
    f.info = w;
    Tab::State s;
    s.fullWidth = s.nominalWidth = 1280;
    s.fullHeight = 800;
    s.started = true;
    tab = std::make_unique<Tab>(std::move(f), s);
    auto pixels = std::make_shared<platform::PixelBuffer>();
    pixels->width = 1280;
    pixels->height = 800;
    pixels->bytesPerRow = 1280 * 4;
    pixels->bytes.assign(std::size_t(1280) * 800 * 4, 0x30);
    captured = CaptureBuffer(pixels);
    delta.data.assign(18'000, 0);
    delta.width = 1280;
    delta.height = 800;
    key = delta;
    key.data.assign(120'000, 0);
    key.isKeyframe = true;
  }

  // One frame's calls; every 300th encoded frame is a keyframe.
  void frame() {
    at += framePeriod;
    const auto& encoded = (++n % 300 == 0) ? key : delta;
    benchmark::DoNotOptimize(tab->missesFrame(captured));
    auto causes = tab->noteEncoded(encoded);
    benchmark::DoNotOptimize(causes);
    tab->noteDemand(encoded, at);
    benchmark::DoNotOptimize(tab->observeResolution(8'000'000, 1280, at));
    benchmark::DoNotOptimize(tab->galleryTileDue(0.5, at));
  }
};

void perFrame(benchmark::State& st, int64_t allocBefore) {
  st.counters["allocs_per_frame"] = static_cast<double>(gAllocations.load() - allocBefore) /
                                    static_cast<double>(std::max<int64_t>(1, st.iterations()));
}

void BM_TabFramePath(benchmark::State& st) {
  TabBench b;
  for (int i = 0; i < 600; ++i) b.frame();  // the trailing lists reach their working size
  const int64_t allocBefore = gAllocations.load();
  for (auto _ : st) b.frame();
  perFrame(st, allocBefore);
}
BENCHMARK(BM_TabFramePath)->Name("tab/frame_path");

// The same calls one by one, to see which one costs what.
template <int Call>
void BM_TabCall(benchmark::State& st) {
  TabBench b;
  for (int i = 0; i < 600; ++i) b.frame();
  const int64_t allocBefore = gAllocations.load();
  for (auto _ : st) {
    b.at += framePeriod;
    if constexpr (Call == 0) benchmark::DoNotOptimize(b.tab->missesFrame(b.captured));
    if constexpr (Call == 1) {
      auto causes = b.tab->noteEncoded(b.delta);
      benchmark::DoNotOptimize(causes);
    }
    if constexpr (Call == 2) b.tab->noteDemand(b.delta, b.at);
    if constexpr (Call == 3) benchmark::DoNotOptimize(b.tab->observeResolution(8'000'000, 1280, b.at));
    if constexpr (Call == 4) benchmark::DoNotOptimize(b.tab->galleryTileDue(0.5, b.at));
  }
  perFrame(st, allocBefore);
}
BENCHMARK(BM_TabCall<0>)->Name("tab/missesFrame_unfrozen");
BENCHMARK(BM_TabCall<1>)->Name("tab/noteEncoded");
BENCHMARK(BM_TabCall<2>)->Name("tab/noteDemand");
BENCHMARK(BM_TabCall<3>)->Name("tab/observeResolution_budget");
BENCHMARK(BM_TabCall<4>)->Name("tab/galleryTileDue");

}  // namespace

BENCHMARK_MAIN();
