#pragma once
// The session over the system's on-device speech analysis: an analyzer
// running one progressive transcriber for a locale, fed through a pump that
// measures each buffer's level and converts it to the analyzer's format on
// the feeding thread, and a collector on the main strand that joins final
// results and publishes a snapshot after each result.
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "TethraKit/Voice/VoiceSession.h"
#include "platform/SpeechTranscription.h"

namespace tethra {

// Receives audio buffers on the tap's (or the feeder's) thread.
class TapPump {
 public:
  TapPump(platform::AudioStreamFormat from, platform::AudioStreamFormat to,
          std::shared_ptr<platform::AnalyzerInputQueue> into, VoiceSession::Level level = {});
  ~TapPump();
  TapPump(const TapPump&) = delete;
  TapPump& operator=(const TapPump&) = delete;

  // Reports the buffer's level, then queues it in the analyzer's format;
  // a buffer that cannot be converted is dropped.
  void feed(const platform::AudioBuffer& buffer);
  // The buffer in the analyzer's format; none for an empty or unconvertible buffer.
  std::optional<platform::AudioBuffer> convert(const platform::AudioBuffer& buffer);
  // Output frames allowed for `frames` input frames: the rate ratio, truncated, plus 32.
  static int capacity(double targetRate, int64_t frames, double sourceRate);
  bool converts() const { return converter_ != nullptr; }

 private:
  struct Converter;
  std::unique_ptr<Converter> converter_;
  platform::AudioStreamFormat from_;
  platform::AudioStreamFormat target_;
  std::shared_ptr<platform::AnalyzerInputQueue> continuation_;
  VoiceSession::Level level_;
};

class AnalyzerSession : public VoiceSession, public std::enable_shared_from_this<AnalyzerSession> {
 public:
  using Made = std::function<void(std::variant<std::shared_ptr<AnalyzerSession>, VoiceSessionError>)>;
  using Done = std::function<void(std::optional<VoiceSessionError>)>;
  static constexpr uint32_t tapFrames = 4096;
  static constexpr std::string_view alreadyStarted = "The transcription session has already started.";

  // A session for `locale` once its model is on the device; `done` on `main`.
  static void make(boost::asio::io_context& main, std::shared_ptr<platform::SpeechTranscription> speech,
                   const std::string& locale, Made done);
  // Reserves the locale's model alone and installs it unless installed.
  static void ensureAssets(platform::SpeechTranscription& speech, const platform::SpeechTranscriber& module,
                           const std::string& locale, Done done);

  TextSnapshots& partials() override { return partials_; }
  std::optional<VoiceSessionError> attach(platform::AudioEngine& engine, Level level) override;
  std::variant<Feeder, VoiceSessionError> feeder(platform::AudioStreamFormat inputFormat) override;
  std::variant<std::shared_ptr<TapPump>, VoiceSessionError> start(platform::AudioStreamFormat inputFormat,
                                                                  Level level = {});
  void finish(std::function<void(std::string)> text) override;
  void cancel() override;

  const platform::AudioStreamFormat& format() const { return format_; }
  const std::string& finalText() const { return finalText_; }
  const std::string& volatileText() const { return volatileText_; }
  // The text so far: the final and volatile parts, the empty one left out, joined by a space.
  std::string currentText() const;
  // One result of the transcriber, as the collector takes it.
  void collect(const platform::TranscriptionResult& result);

  AnalyzerSession(boost::asio::io_context& main, std::shared_ptr<platform::SpeechTranscriber> transcriber,
                  std::shared_ptr<platform::SpeechAnalyzer> analyzer, platform::AudioStreamFormat format);

 private:
  void resultsFailed();
  void closeInput();

  boost::asio::io_context& main_;
  std::shared_ptr<platform::SpeechTranscriber> transcriber_;
  std::shared_ptr<platform::SpeechAnalyzer> analyzer_;
  platform::AudioStreamFormat format_;
  std::shared_ptr<platform::AnalyzerInputQueue> input_;
  std::string finalText_;
  std::string volatileText_;
  // The collector's run: cancelled by raising it, so late results are ignored.
  uint64_t collecting_ = 0;
  bool collectorRunning_ = false;
  TextSnapshots partials_;
};

}  // namespace tethra
