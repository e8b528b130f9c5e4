#pragma once
// One speech input session of the device: the owner's words transcribed on
// the device as they are spoken, published as snapshots of the whole text so
// far, ended by finishing (the final text) or cancelling. Made by
// `VoiceSessions::make`, held by dictation and the live session's holds.
// Used on the main strand; only a feeder may be called from another thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "TethraKit/Voice/LiveAudio.h"
#include "platform/AudioEngine.h"

namespace boost::asio {
class io_context;
}
namespace platform {
class SpeechTranscription;
class SpeechSynthesizer;
class LanguageRecognizer;
}  // namespace platform

namespace tethra {

// A failure of a session: one of the session's own errors, or the platform's with its description.
struct VoiceSessionError {
  std::optional<VoiceError> error;
  std::string description;
  static VoiceSessionError of(VoiceError e) { return {e, e.description()}; }
  static VoiceSessionError platform(std::string text) { return {std::nullopt, std::move(text)}; }
  friend bool operator==(const VoiceSessionError&, const VoiceSessionError&) = default;
};

// Text snapshots with one reader: what is written before the reader comes is kept for it.
class TextSnapshots {
 public:
  void yield(std::string text);
  void finish();
  bool finished() const { return finished_; }
  // The reader; `ended` when the stream is finished and everything was read.
  void read(std::function<void(const std::string&)> snapshot, std::function<void()> ended = {});

 private:
  std::vector<std::string> waiting_;
  std::function<void(const std::string&)> reader_;
  std::function<void()> ended_;
  bool finished_ = false;
};

class VoiceSession {
 public:
  using Feeder = std::function<void(const platform::AudioBuffer&)>;
  using Level = std::function<void(float)>;
  virtual ~VoiceSession() = default;
  virtual TextSnapshots& partials() = 0;
  // Starts on the engine's microphone (bus 0, 4096-frame buffers); `level` on the tap's thread.
  virtual std::optional<VoiceSessionError> attach(platform::AudioEngine& engine, Level level) = 0;
  // Starts for buffers of `inputFormat` that the caller hands to the feeder itself, from any thread.
  virtual std::variant<Feeder, VoiceSessionError> feeder(platform::AudioStreamFormat inputFormat) = 0;
  // Ends the utterance; `text` gets its text, on the main strand.
  virtual void finish(std::function<void(std::string text)> text) = 0;
  // Ends the utterance at once, discarding its text.
  virtual void cancel() = 0;
};

// The speech facilities of the system the kit runs on: none installed means
// the system has none (no on-device transcription, no synthesizer). The
// language recogniser is our own word-list one unless another is installed.
namespace KitSpeech {
struct Facilities {
  std::shared_ptr<platform::SpeechTranscription> transcription;
  std::shared_ptr<platform::SpeechSynthesizer> synthesizer;
  std::function<std::unique_ptr<platform::LanguageRecognizer>()> recognizer;
};
const Facilities& installed();
void install(Facilities facilities);
std::unique_ptr<platform::LanguageRecognizer> recognizer();
}  // namespace KitSpeech

namespace VoiceSessions {
// A session for the owner's speech language, on `main`; none when the system
// has no on-device transcription or the session could not be made (logged).
void make(boost::asio::io_context& main, std::function<void(std::shared_ptr<VoiceSession>)> done);
}  // namespace VoiceSessions

}  // namespace tethra
