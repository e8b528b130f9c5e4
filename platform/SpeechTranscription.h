#pragma once
// On-device speech transcription in the Mac's terms: the speech framework's
// availability (its system-version gate) and supported locales, transcriber
// modules for a locale (progressive results), analyzers that run them over a
// queue of fed audio buffers, the best audio format to feed, and the asset
// inventory of language models (reserved locales, reserve, release, status,
// installation requests). Completions may come on any thread.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/AudioEngine.h"

namespace platform {

// Failure texts of the speech framework (its errors' own descriptions); none is success.
using SpeechFailure = std::optional<std::string>;

enum class SpeechAssetStatus { unsupported, supported, downloading, installed };

struct TranscriptionResult {
  std::string text;
  bool isFinal = false;
  bool operator==(const TranscriptionResult&) const = default;
};

// The analyzer's input: an unbounded queue of audio buffers with one writer
// end (any thread, never waits) and one reader (the analyzer).
class AnalyzerInputQueue {
 public:
  // False once finished: the buffer is not taken.
  bool yield(AudioBuffer buffer);
  void finish();
  // Reader side: the next buffer, if one is waiting.
  std::optional<AudioBuffer> next();
  // Finished and every buffer taken.
  bool drained() const;
  // Called, on the writer's thread and outside the queue's lock, after each
  // buffer is queued and when the queue finishes. One reader.
  void onReady(std::function<void()> ready);

 private:
  mutable std::mutex lock_;
  std::deque<AudioBuffer> buffers_;
  bool finished_ = false;
  std::shared_ptr<std::function<void()>> ready_;
};

// One transcription module for a locale, with the progressive preset: it
// reports volatile results as speech goes on and a final one when a stretch
// of speech settles.
class SpeechTranscriber {
 public:
  virtual ~SpeechTranscriber() = default;
  virtual const std::string& locale() const = 0;
  // The ordered results; `ended` once, with none when they end and a text when they fail.
  virtual void results(std::function<void(TranscriptionResult)> result, std::function<void(SpeechFailure)> ended) = 0;
};

// Runs its modules over the fed input.
class SpeechAnalyzer {
 public:
  virtual ~SpeechAnalyzer() = default;
  // Consumes the queue until it is drained or the analysis ends; `done` when the run ends.
  virtual void start(std::shared_ptr<AnalyzerInputQueue> input, std::function<void(SpeechFailure)> done) = 0;
  // Finalises everything fed and ends the analysis; the results then end.
  virtual void finalizeAndFinishThroughEndOfInput(std::function<void(SpeechFailure)> done) = 0;
  // Ends the analysis at once; results not yet given are dropped.
  virtual void cancelAndFinishNow(std::function<void()> done) = 0;
};

// A download of the assets a module needs.
class AssetInstallationRequest {
 public:
  virtual ~AssetInstallationRequest() = default;
  virtual void downloadAndInstall(std::function<void(SpeechFailure)> done) = 0;
};

class SpeechTranscription {
 public:
  virtual ~SpeechTranscription() = default;
  // The framework exists on this system (version 26.0.0 or later).
  virtual bool available() const = 0;
  // The locales a transcriber can transcribe, as BCP 47 identifiers, in the framework's order.
  virtual std::vector<std::string> supportedLocales() = 0;
  virtual std::shared_ptr<SpeechTranscriber> makeTranscriber(const std::string& locale) = 0;
  // The audio format to feed the module; none when the device offers none.
  virtual std::optional<AudioStreamFormat> bestAvailableAudioFormat(const SpeechTranscriber& module) = 0;
  virtual std::shared_ptr<SpeechAnalyzer> makeAnalyzer(std::shared_ptr<SpeechTranscriber> module) = 0;

  // ---- the asset inventory ----
  virtual std::vector<std::string> reservedLocales() = 0;
  virtual void release(const std::string& locale) = 0;
  // Its answer (whether the locale was newly reserved) and a failure.
  virtual SpeechFailure reserve(const std::string& locale, bool* newlyReserved = nullptr) = 0;
  virtual SpeechAssetStatus status(const SpeechTranscriber& module) = 0;
  // A request that installs what the module lacks; none when nothing is to install.
  virtual std::shared_ptr<AssetInstallationRequest> assetInstallationRequest(const SpeechTranscriber& module,
                                                                             SpeechFailure* failure) = 0;
};

}  // namespace platform
