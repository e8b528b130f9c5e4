#pragma once
// On-device transcription on Linux with PocketSphinx and Debian's US English
// model (pocketsphinx-en-us). Only "en-US" is supported: its assets are
// installed when the model's files are there and nothing can be downloaded;
// every other locale is unsupported. Each analyzer decodes on a worker thread
// of its own: fed buffers are resampled to 16 kHz mono where they come in
// another format, partial hypotheses are reported as volatile results while
// speech goes on, and the decoder's voice activity settling after speech ends
// the stretch with a final result. Feeding only queues and wakes the worker.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/SpeechTranscription.h"

namespace platform {

class PocketSphinxTranscription : public SpeechTranscription {
 public:
  static constexpr const char* locale = "en-US";
  static constexpr double sampleRate = 16'000;
  // Where Debian installs the US English model.
  static constexpr const char* defaultModelDir = "/usr/share/pocketsphinx/model/en-us";

  explicit PocketSphinxTranscription(std::filesystem::path modelDir = defaultModelDir);

  // The model's acoustic model, language model and dictionary are all there.
  bool modelInstalled() const;

  bool available() const override;
  std::vector<std::string> supportedLocales() override;
  std::shared_ptr<SpeechTranscriber> makeTranscriber(const std::string& locale) override;
  std::optional<AudioStreamFormat> bestAvailableAudioFormat(const SpeechTranscriber& module) override;
  std::shared_ptr<SpeechAnalyzer> makeAnalyzer(std::shared_ptr<SpeechTranscriber> module) override;
  std::vector<std::string> reservedLocales() override;
  void release(const std::string& locale) override;
  SpeechFailure reserve(const std::string& locale, bool* newlyReserved = nullptr) override;
  SpeechAssetStatus status(const SpeechTranscriber& module) override;
  std::shared_ptr<AssetInstallationRequest> assetInstallationRequest(const SpeechTranscriber& module,
                                                                     SpeechFailure* failure) override;

 private:
  std::filesystem::path modelDir_;
  std::mutex lock_;
  std::vector<std::string> reserved_;
};

}  // namespace platform
