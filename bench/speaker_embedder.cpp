// The speaker embedder's whole path on 10 s of made speech: resampling to
// 16 kHz, cutting silence, the band extractor and the weighted sum. The
// target is a real-time factor of at most 0.05 (0.5 s of work for 10 s of
// audio); the "rtf" counter reports it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <numbers>
#include <vector>

#include "TethraKit/Voice/VoiceEmbedding.h"

namespace {

// Ten seconds of a pulse train through one resonator, with pauses, at 24 kHz.
std::vector<int16_t> tenSecondsOfSpeech() {
  const double rate = 24000;
  std::vector<int16_t> out(std::size_t(10 * rate));
  const double r = std::exp(-std::numbers::pi * 90 / rate), c = 2 * r * std::cos(2 * std::numbers::pi * 700 / rate);
  double y1 = 0, y2 = 0, phase = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const bool talking = std::fmod(double(i) / rate, 2.5) < 2.0;
    phase += 120 / rate;
    double x = 0;
    if (phase >= 1) {
      phase -= 1;
      x = talking ? 1 : 0;
    }
    const double y = x + c * y1 - r * r * y2;
    y2 = y1;
    y1 = y;
    out[i] = int16_t(std::clamp(y * 600, -32767.0, 32767.0));
  }
  return out;
}

void BM_SpeakerVectorOfTenSeconds(benchmark::State& state) {
  tethra::WeSpeakerEmbedder embedder({}, [](std::string_view) {});
  const auto speech = tenSecondsOfSpeech();
  for (auto _ : state) {
    std::promise<bool> done;
    embedder.vector(speech, true, [&](tethra::VoiceEmbedding::VectorResult r) {
      done.set_value(std::holds_alternative<std::vector<float>>(r));
    });
    if (!done.get_future().get()) {
      state.SkipWithError("no vector came out");
      return;
    }
  }
  // Seconds of work per second of audio.
  state.counters["rtf"] = benchmark::Counter(double(state.iterations()) * 10.0,
                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpeakerVectorOfTenSeconds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
