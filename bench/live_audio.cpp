// The live voice's capture path against bare libswresample on the same
// buffers: 4,096-frame buffers of 48 kHz float microphone audio become 24 kHz
// 16-bit chunks with their level. The path's own share (level, byte order,
// the capture gate) should stay within 1.2 times the bare conversion.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <boost/asio/io_context.hpp>

#include <vector>

#include "TethraKit/Voice/LiveAudio.h"
#include "platform/sim/SimAudio.h"
#include "VoiceBuffers.h"

namespace {

using voicebench::buffers;
using voicebench::kFrames;
using voicebench::kRate;

void BM_LiveAudioCapturePath(benchmark::State& state) {
  boost::asio::io_context ctx;
  auto sim = platform::sim::SimAudio::make(ctx);
  sim->setDevices({{1, "builtin", "MacBook Microphone", platform::fourCharCode("bltn"), 1}});
  sim->setDefaultInput(1);
  sim->setInputFormat({kRate, 1});
  auto audio = tethra::LiveAudio::make(sim, nullptr);
  audio->onLog = [](std::string_view) {};
  int64_t bytes = 0;
  float level = 0;
  if (audio->start([&](std::vector<uint8_t> chunk, float l) {
        bytes += int64_t(chunk.size());
        level = l;
      })) {
    state.SkipWithError("capture did not start");
    return;
  }
  auto input = buffers();
  std::size_t i = 0;
  for (auto _ : state) {
    audio->captured(input[i]);
    i = (i + 1) % input.size();
  }
  benchmark::DoNotOptimize(level);
  state.SetBytesProcessed(bytes);
  audio->stop();
}
BENCHMARK(BM_LiveAudioCapturePath);

void BM_BareSwrConvert(benchmark::State& state) {
  SwrContext* swr = nullptr;
  AVChannelLayout mono;
  av_channel_layout_default(&mono, 1);
  swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, 24'000, &mono, AV_SAMPLE_FMT_FLTP, int(kRate), 0, nullptr);
  swr_init(swr);
  auto input = buffers();
  std::vector<int16_t> out(kFrames / 2 + 32);
  int64_t bytes = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    const uint8_t* in = reinterpret_cast<const uint8_t*>(input[i].channels[0].data());
    uint8_t* o = reinterpret_cast<uint8_t*>(out.data());
    int made = swr_convert(swr, &o, int(out.size()), &in, int(kFrames));
    bytes += int64_t(made) * 2;
    benchmark::DoNotOptimize(out.data());
    i = (i + 1) % input.size();
  }
  state.SetBytesProcessed(bytes);
  swr_free(&swr);
}
BENCHMARK(BM_BareSwrConvert);

}  // namespace

BENCHMARK_MAIN();
