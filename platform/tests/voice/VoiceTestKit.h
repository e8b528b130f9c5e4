#pragma once
// Helpers of the real speech engines' tests: eSpeak NG's speech cut into
// microphone-sized buffers, results gathered from any thread, and the word
// error rate of a transcript.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/SpeechTranscription.h"
#include "platform/speech/ESpeakSynthesizer.h"

namespace platform::voicetest {

// eSpeak's US English voice with its Klatt variant: the clearest of its
// voices for the US English acoustic model.
inline SpeechVoice clearVoice() { return {"gmw/en-US+klatt", "en-US"}; }

// The sentence as eSpeak says it, with `lead` seconds of silence before and
// `tail` after, in buffers of `frames` frames (the last one shorter).
inline std::vector<AudioBuffer> spoken(const std::string& sentence, double lead = 0.3, double tail = 0.8,
                                       std::size_t frames = 4096) {
  auto all = ESpeakSynthesizer::render({sentence, clearVoice()});
  if (!all) return {};
  const double rate = all->format.sampleRate;
  std::vector<float> samples(std::size_t(lead * rate), 0.0f);
  samples.insert(samples.end(), all->channels[0].begin(), all->channels[0].end());
  samples.resize(samples.size() + std::size_t(tail * rate), 0.0f);
  std::vector<AudioBuffer> out;
  for (std::size_t at = 0; at < samples.size(); at += frames) {
    const auto end = std::min(samples.size(), at + frames);
    out.push_back({{rate, 1}, {std::vector<float>(samples.begin() + long(at), samples.begin() + long(end))}});
  }
  return out;
}

inline std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Substitutions, insertions and deletions over the reference's word count.
inline double wordErrorRate(const std::string& reference, const std::string& hypothesis) {
  const auto r = words(reference), h = words(hypothesis);
  std::vector<std::size_t> row(h.size() + 1);
  for (std::size_t j = 0; j <= h.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= r.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= h.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (r[i - 1] == h[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return r.empty() ? (h.empty() ? 0.0 : 1.0) : double(row[h.size()]) / double(r.size());
}

// Polls until the condition holds or the (generous) deadline passes.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::seconds deadline = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

// What an analysis gave, gathered from the worker's thread.
struct Gathered {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<TranscriptionResult> results;
  bool ended = false;
  SpeechFailure failure;
  bool finalized = false;

  void listen(SpeechTranscriber& module) {
    module.results(
        [this](TranscriptionResult r) {
          std::lock_guard g(lock);
          results.push_back(std::move(r));
          changed.notify_all();
        },
        [this](SpeechFailure f) {
          std::lock_guard g(lock);
          ended = true;
          failure = std::move(f);
          changed.notify_all();
        });
  }
  // Generous: the decoder shares two cores with every other suite in CI.
  bool waitEnded(std::chrono::seconds deadline = std::chrono::seconds(60)) {
    std::unique_lock g(lock);
    return changed.wait_for(g, deadline, [&] { return ended; });
  }
  std::string finalText() {
    std::lock_guard g(lock);
    std::string out;
    for (const auto& r : results)
      if (r.isFinal && !r.text.empty()) out += (out.empty() ? "" : " ") + r.text;
    return out;
  }
};

// A US English analysis whose results are gathered, started on its own input queue.
struct Analysis {
  explicit Analysis(std::shared_ptr<SpeechTranscription> speech) : speech(std::move(speech)) {
    module = this->speech->makeTranscriber("en-US");
    analyzer = this->speech->makeAnalyzer(module);
    gathered.listen(*module);
  }
  void start(std::function<void(SpeechFailure)> done = [](SpeechFailure) {}) { analyzer->start(input, std::move(done)); }

  std::shared_ptr<SpeechTranscription> speech;
  std::shared_ptr<SpeechTranscriber> module;
  std::shared_ptr<SpeechAnalyzer> analyzer;
  std::shared_ptr<AnalyzerInputQueue> input = std::make_shared<AnalyzerInputQueue>();
  Gathered gathered;
};

}  // namespace platform::voicetest
