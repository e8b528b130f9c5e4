#pragma once
// The speech synthesizer on Linux, with eSpeak NG. Voices are eSpeak's, found
// by language tag; an utterance is rendered on a worker thread of the
// synthesizer's own, in chunks of a tenth of a second, one after another as
// they were asked for (an utterance waits behind the one being spoken), and each chunk goes to
// the player of an audio engine (spoken aloud) or to a sink (tests). Stopping
// drops what the player holds and cuts the rendering at its next chunk.
// A voice's identifier is eSpeak's voice file, optionally with one of its
// variants ("gmw/en-US+klatt"). eSpeak keeps one state per process: every
// synthesizer renders under one lock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/AudioEngine.h"
#include "platform/SpeechSynthesis.h"

namespace platform {

class ESpeakSynthesizer : public SpeechSynthesizer, public std::enable_shared_from_this<ESpeakSynthesizer> {
 public:
  // Receives each rendered chunk, on the synthesizer's worker thread, while
  // eSpeak renders: it must not speak or render itself.
  using Sink = std::function<void(AudioBuffer)>;
  static constexpr int minimumWordsPerMinute = 80;
  static constexpr int defaultWordsPerMinute = 175;
  static constexpr int maximumWordsPerMinute = 450;
  static constexpr int chunkMilliseconds = 100;

  // Speaks through the engine's player (connected here, started at the first utterance).
  static std::shared_ptr<ESpeakSynthesizer> make(std::shared_ptr<AudioEngine> engine);
  // Hands the samples to `sink` instead.
  static std::shared_ptr<ESpeakSynthesizer> make(Sink sink);
  ~ESpeakSynthesizer() override;

  // eSpeak NG could start (its data is installed); else why not.
  static std::optional<std::string> startFailure();
  // The rate of eSpeak's samples (mono); 0 when it could not start.
  static double sampleRate();
  // An utterance's rate (0 to 1, the default in the middle) in eSpeak's words per minute.
  static int wordsPerMinute(float rate);
  // Renders the whole utterance on the calling thread; none when eSpeak cannot start.
  static std::optional<AudioBuffer> render(const SpeechUtterance& utterance);

  std::optional<SpeechVoice> voice(const std::string& languageTag) const override;
  void speak(const SpeechUtterance& utterance) override;
  bool isSpeaking() const override;
  void stopSpeakingImmediately() override;

  // Why the last utterance was not heard (eSpeak or the engine failed to start); none when it was.
  std::optional<std::string> lastFailure() const;

 private:
  ESpeakSynthesizer() = default;
  void begin();
  void work();
  void deliver(AudioBuffer chunk, uint64_t generation);

  std::shared_ptr<AudioEngine> engine_;
  Sink sink_;
  bool engineStarted_ = false;

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<SpeechUtterance> waiting_;
  bool quit_ = false;
  std::optional<std::string> failure_;
  // Raised by every new utterance and every stop: older chunks and completions are ignored.
  std::atomic<uint64_t> generation_{0};
  std::atomic<bool> rendering_{false};
  std::atomic<int> unplayed_{0};
  std::thread worker_;
};

}  // namespace platform
