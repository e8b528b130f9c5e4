// Frame intake of the screen capturer, per frame, at 1920 x 1080 and 2880 x 1800:
// a repeated picture (one full byte comparison, nothing handed on), a small change
// with the capture's dirty hint (byte comparison up to the change, hinted tiles
// only), and a change without hints (every tile compared). The baseline is one
// plain memcmp of the whole frame in the same process: a repeat cannot be judged
// with less reading than that.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>

#include <cstring>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Capture/CaptureRules.h"
#include "CorvaneEngine/Capture/ScreenCapturer.h"
#include "platform/sim/SimMac.h"

using namespace corvane;

namespace {

// A Mac whose only display is `pointsW` x `pointsH`, captured at `width` pixels.
struct Rig {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::shared_ptr<ScreenCapturer> capturer;
  int64_t frames = 0, dirty = 0;
  int width = 0, height = 0;

  Rig(int pointsW, int pointsH, int captureWidth) {
    auto scene = boost::json::parse(platform::sim::SimMac::defaultSceneText());
    auto& d = scene.as_object()["displays"].as_array()[0].as_object();
    d["modes"] = boost::json::parse("[{\"points\": [" + std::to_string(pointsW) + ", " + std::to_string(pointsH) +
                                    "], \"pixels\": [" + std::to_string(pointsW * 2) + ", " +
                                    std::to_string(pointsH * 2) + "], \"refresh\": 60, \"current\": true}]");
    if (auto err = mac->loadScene(scene)) throw std::runtime_error(*err);
    capturer = ScreenCapturer::make(ctx, mac->platform());
    capturer->setOnFrame([this](const CaptureBuffer&) { ++frames; });
    capturer->setOnDirty([this](const std::vector<UnitRect>&) { ++dirty; });
    boost::asio::co_spawn(
        ctx,
        [this, captureWidth]() -> boost::asio::awaitable<void> {
          auto r = co_await capturer->startDisplay(std::optional<platform::DisplayID>(), captureWidth, 60);
          if (r) {
            width = r.value().width;
            height = r.value().height;
          }
        },
        boost::asio::detached);
    driver.runUntilIdle();
    if (width == 0) throw std::runtime_error("capture did not start");
  }
};

platform::FrameSample picture(int w, int h, uint8_t shade, std::optional<std::vector<std::optional<platform::Rect>>> hints) {
  platform::FrameSample s;
  auto b = std::make_shared<platform::PixelBuffer>();
  b->width = w;
  b->height = h;
  b->bytesPerRow = ((w * 4 + 63) / 64) * 64;
  b->bytes.assign(size_t(b->bytesPerRow) * size_t(h), shade);
  s.image = b;
  std::map<std::string, platform::Attachment> a{{platform::kFrameInfoStatus, int64_t(0)}};
  if (hints) a[platform::kFrameInfoDirtyRects] = *hints;
  s.attachments = a;
  return s;
}

// A 64 x 32 change near the middle of the frame (a caret, a ticking clock).
void paintSpot(platform::PixelBuffer& b, uint8_t value) {
  for (int y = b.height / 2; y < b.height / 2 + 32; ++y) std::memset(b.row(y) + (b.width / 2) * 4, value, 64 * 4);
}

std::vector<std::optional<platform::Rect>> spotHint(int w, int h) {
  return {platform::Rect{double(w / 2), double(h / 2), 64, 32}};
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Args({960, 540, 1920})->Args({1440, 900, 2880});
}

void BM_Intake_Repeat(benchmark::State& st) {
  Rig rig(int(st.range(0)), int(st.range(1)), int(st.range(2)));
  auto first = picture(rig.width, rig.height, 0x40, std::nullopt);
  rig.capturer->streamDidOutput(first);
  auto same = picture(rig.width, rig.height, 0x40, spotHint(rig.width, rig.height));
  const int64_t before = rig.frames;
  for (auto _ : st) rig.capturer->streamDidOutput(same);
  if (rig.frames != before) st.SkipWithError("a repeated frame was handed on");
  st.SetLabel(std::to_string(rig.width) + "x" + std::to_string(rig.height));
}
BENCHMARK(BM_Intake_Repeat)->Apply(sizes)->Unit(benchmark::kMicrosecond);

void BM_Intake_SmallChangeHinted(benchmark::State& st) {
  Rig rig(int(st.range(0)), int(st.range(1)), int(st.range(2)));
  auto a = picture(rig.width, rig.height, 0x40, spotHint(rig.width, rig.height));
  auto b = picture(rig.width, rig.height, 0x40, spotHint(rig.width, rig.height));
  paintSpot(*b.image, 0xC0);
  rig.capturer->streamDidOutput(a);
  bool flip = true;
  for (auto _ : st) {
    rig.capturer->streamDidOutput(flip ? b : a);
    flip = !flip;
  }
  if (rig.dirty < int64_t(st.iterations())) st.SkipWithError("a change was missed");
  st.SetLabel(std::to_string(rig.width) + "x" + std::to_string(rig.height));
}
BENCHMARK(BM_Intake_SmallChangeHinted)->Apply(sizes)->Unit(benchmark::kMicrosecond);

void BM_Intake_ChangeUnhinted(benchmark::State& st) {
  Rig rig(int(st.range(0)), int(st.range(1)), int(st.range(2)));
  auto a = picture(rig.width, rig.height, 0x40, std::nullopt);
  auto b = picture(rig.width, rig.height, 0x40, std::nullopt);
  // The change sits at the end of the frame, so the byte comparison reads it all.
  for (int y = rig.height - 32; y < rig.height; ++y) std::memset(b.image->row(y) + (rig.width - 64) * 4, 0xC0, 64 * 4);
  rig.capturer->streamDidOutput(a);
  bool flip = true;
  for (auto _ : st) {
    rig.capturer->streamDidOutput(flip ? b : a);
    flip = !flip;
  }
  if (rig.dirty < int64_t(st.iterations())) st.SkipWithError("a change was missed");
  st.SetLabel(std::to_string(rig.width) + "x" + std::to_string(rig.height));
}
BENCHMARK(BM_Intake_ChangeUnhinted)->Apply(sizes)->Unit(benchmark::kMicrosecond);

// The tile comparison alone over the whole frame.
void BM_TileDiffWhole(benchmark::State& st) {
  const int w = int(st.range(2)), h = int(st.range(2) * st.range(1) / st.range(0));
  auto a = picture(w, h, 0x40, std::nullopt);
  auto b = picture(w, h, 0x40, std::nullopt);
  paintSpot(*b.image, 0xC0);
  for (auto _ : st)
    benchmark::DoNotOptimize(FrameDiff::changedRects(a.image->bytes.data(), size_t(a.image->bytesPerRow),
                                                     b.image->bytes.data(), size_t(b.image->bytesPerRow), w, h,
                                                     std::nullopt));
  st.SetLabel(std::to_string(w) + "x" + std::to_string(h));
}
BENCHMARK(BM_TileDiffWhole)->Apply(sizes)->Unit(benchmark::kMicrosecond);

// Baseline: one memcmp of two equal frames.
void BM_Baseline_Memcmp(benchmark::State& st) {
  const int w = int(st.range(2)), h = int(st.range(2) * st.range(1) / st.range(0));
  auto a = picture(w, h, 0x40, std::nullopt);
  auto b = picture(w, h, 0x40, std::nullopt);
  for (auto _ : st)
    benchmark::DoNotOptimize(std::memcmp(a.image->bytes.data(), b.image->bytes.data(), a.image->bytes.size()));
  st.SetLabel(std::to_string(w) + "x" + std::to_string(h));
}
BENCHMARK(BM_Baseline_Memcmp)->Apply(sizes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
