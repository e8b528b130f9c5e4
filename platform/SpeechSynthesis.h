#pragma once
// The speech synthesizer in the Mac's terms: the voice for a language tag,
// speaking an utterance (text, voice, rate), whether it speaks, and stopping
// at once (not at a word boundary). Used on the main thread.
#include <memory>
#include <optional>
#include <string>

namespace platform {

struct SpeechVoice {
  std::string identifier;
  std::string language;  // its BCP 47 tag
  bool operator==(const SpeechVoice&) const = default;
};

struct SpeechUtterance {
  std::string text;
  std::optional<SpeechVoice> voice;  // none: the system's default voice
  float rate = defaultRate;
  static constexpr float defaultRate = 0.5f;
};

class SpeechSynthesizer {
 public:
  virtual ~SpeechSynthesizer() = default;
  // The system's voice for the tag; none when it has no voice of that language.
  virtual std::optional<SpeechVoice> voice(const std::string& languageTag) const = 0;
  virtual void speak(const SpeechUtterance& utterance) = 0;
  virtual bool isSpeaking() const = 0;
  virtual void stopSpeakingImmediately() = 0;
};

}  // namespace platform
