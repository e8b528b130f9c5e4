// The transcription session's pump against bare libswresample on the same
// buffers: 4,096-frame buffers of 48 kHz float microphone audio become 16 kHz
// float buffers for the analyzer, with their level, queued for it. The
// pump's own share (level, output buffer, queue) should stay within 1.2
// times the bare conversion.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <vector>

#include "TethraKit/Voice/AnalyzerSession.h"
#include "VoiceBuffers.h"

namespace {

using voicebench::buffers;
using voicebench::kFrames;
using voicebench::kRate;
constexpr double kTarget = 16'000;

void BM_TapPumpFeed(benchmark::State& state) {
  auto queue = std::make_shared<platform::AnalyzerInputQueue>();
  float level = 0;
  tethra::TapPump pump({kRate, 1}, {kTarget, 1}, queue, [&](float l) { level = l; });
  auto input = buffers();
  int64_t frames = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    pump.feed(input[i]);
    // The analyzer's side takes what was queued, as it would on its own thread.
    while (auto b = queue->next()) frames += int64_t(b->frames());
    i = (i + 1) % input.size();
  }
  benchmark::DoNotOptimize(level);
  state.SetItemsProcessed(frames);
}
BENCHMARK(BM_TapPumpFeed);

void BM_BareSwrConvert(benchmark::State& state) {
  SwrContext* swr = nullptr;
  AVChannelLayout mono;
  av_channel_layout_default(&mono, 1);
  swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_FLTP, int(kTarget), &mono, AV_SAMPLE_FMT_FLTP, int(kRate), 0, nullptr);
  swr_init(swr);
  auto input = buffers();
  std::vector<float> out(kFrames / 3 + 32);
  int64_t frames = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(input[i].channels[0].data())};
    uint8_t* o[1] = {reinterpret_cast<uint8_t*>(out.data())};
    frames += swr_convert(swr, o, int(out.size()), in, int(kFrames));
    benchmark::DoNotOptimize(out.data());
    i = (i + 1) % input.size();
  }
  state.SetItemsProcessed(frames);
  swr_free(&swr);
  av_channel_layout_uninit(&mono);
}
BENCHMARK(BM_BareSwrConvert);

}  // namespace

BENCHMARK_MAIN();
