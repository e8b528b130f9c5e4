// PocketSphinx over ten seconds of eSpeak NG's speech: the time from the
// first buffer fed to the results' end (the model's load included, as a
// dictation pays it), against the audio's own length, measured in the same
// run. Its real-time factor ("rtf", wall time over audio time) must stay at
// or below 0.5 with the decoder on one core: run it pinned, as
// `taskset -c 2 bench_speech_transcription`.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/speech/ESpeakSynthesizer.h"
#include "platform/speech/PocketSphinxTranscriber.h"

namespace {

// Sentences said one after another, half a second apart, until ten seconds are said.
std::vector<platform::AudioBuffer> tenSeconds(double* seconds) {
  const char* sentences[] = {"open the browser and show my notes", "what is the weather like today",
                             "send a message to my friend", "play some music for me"};
  std::vector<float> all;
  double rate = 0;
  for (int i = 0; rate == 0 || double(all.size()) < 10 * rate; ++i) {
    auto said = platform::ESpeakSynthesizer::render({sentences[i % 4], platform::SpeechVoice{"gmw/en-US+klatt", "en-US"}});
    if (!said) return {};
    rate = said->format.sampleRate;
    all.insert(all.end(), said->channels[0].begin(), said->channels[0].end());
    all.resize(all.size() + std::size_t(rate / 2), 0.0f);
  }
  all.resize(std::size_t(10 * rate));
  *seconds = double(all.size()) / rate;
  std::vector<platform::AudioBuffer> out;
  for (std::size_t at = 0; at < all.size(); at += 4096) {
    const auto end = std::min(all.size(), at + 4096);
    out.push_back({{rate, 1}, {std::vector<float>(all.begin() + long(at), all.begin() + long(end))}});
  }
  return out;
}

void BM_TranscribeTenSeconds(benchmark::State& state) {
  double seconds = 0;
  const auto buffers = tenSeconds(&seconds);
  if (buffers.empty()) {
    state.SkipWithError("eSpeak NG did not render");
    return;
  }
  platform::PocketSphinxTranscription speech;
  double wall = 0;
  std::size_t words = 0;
  for (auto _ : state) {
    auto module = speech.makeTranscriber("en-US");
    auto analyzer = speech.makeAnalyzer(module);
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::size_t finals = 0;
    module->results(
        [&](platform::TranscriptionResult r) {
          std::lock_guard g(lock);
          if (r.isFinal) finals += r.text.empty() ? 0 : 1;
        },
        [&](platform::SpeechFailure) {
          std::lock_guard g(lock);
          done = true;
          ended.notify_all();
        });
    const auto began = std::chrono::steady_clock::now();
    auto input = std::make_shared<platform::AnalyzerInputQueue>();
    analyzer->start(input, [](platform::SpeechFailure) {});
    for (const auto& b : buffers) input->yield(b);
    input->finish();
    analyzer->finalizeAndFinishThroughEndOfInput([](platform::SpeechFailure) {});
    std::unique_lock g(lock);
    ended.wait(g, [&] { return done; });
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    state.SetIterationTime(took);
    wall += took;
    words += finals;
  }
  state.counters["audio_s"] = seconds;
  state.counters["rtf"] = wall / (seconds * double(state.iterations()));
  state.counters["final_results"] = double(words) / double(state.iterations());
}
BENCHMARK(BM_TranscribeTenSeconds)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
