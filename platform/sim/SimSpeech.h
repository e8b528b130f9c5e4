#pragma once
// The stand-in Mac's speech: an on-device transcriber that hears nothing by
// itself (tests queue utterances, one per analysis: words with the time in
// the fed audio at which each has been spoken, grouped in phrases that
// settle at a break; as fed audio passes a word the words of the phrase so
// far come as a volatile result, a settled phrase as a final one), its
// language-model assets (reservations, statuses, downloads that take
// scripted virtual time and can fail), and a synthesizer that speaks in
// virtual time at a fixed rate. Every call is journaled for tests.
//
// Scene key "speech": {"available": bool, "locales": [...], "installed":
// [...], "unsupported": [...], "reserved": [...], "downloadSeconds": n,
// "format": {"sampleRate": n, "channels": n} or null, "voices": [...]}.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "platform/SpeechSynthesis.h"
#include "platform/SpeechTranscription.h"

namespace boost::asio {
class io_context;
}
namespace boost::json {
class object;
}

namespace platform::sim {

struct SimWord {
  std::string text;
  double at = 0;  // seconds of fed audio by which it has been said
};
struct SimPhrase {
  std::vector<SimWord> words;
  double end = 0;  // the break after it: fed audio past it settles the phrase
};
struct SimUtterance {
  std::vector<SimPhrase> phrases;
  // The results fail with this text once fed audio passes `failAt`.
  std::optional<std::string> failure;
  double failAt = 0;
};

class SimSpeech : public SpeechTranscription, public std::enable_shared_from_this<SimSpeech> {
 public:
  static constexpr double defaultDownloadSeconds = 30;
  // Analyses run and downloads finish on `ctx`.
  static std::shared_ptr<SimSpeech> make(boost::asio::io_context& ctx);

  bool available() const override;
  std::vector<std::string> supportedLocales() override;
  std::shared_ptr<SpeechTranscriber> makeTranscriber(const std::string& locale) override;
  std::optional<AudioStreamFormat> bestAvailableAudioFormat(const SpeechTranscriber& module) override;
  std::shared_ptr<SpeechAnalyzer> makeAnalyzer(std::shared_ptr<SpeechTranscriber> module) override;
  std::vector<std::string> reservedLocales() override;
  void release(const std::string& locale) override;
  SpeechFailure reserve(const std::string& locale, bool* newlyReserved) override;
  SpeechAssetStatus status(const SpeechTranscriber& module) override;
  std::shared_ptr<AssetInstallationRequest> assetInstallationRequest(const SpeechTranscriber& module,
                                                                     SpeechFailure* failure) override;

  // ---- the scene and test controls ----
  // At first: available, en-US, en-GB, pt-BR, pt-PT, es-ES, es-MX, fr-FR, fr-CA, de-DE, it-IT; none
  // installed or reserved; 16 kHz mono; downloads of 30 s.
  void setAvailable(bool on);
  void setSupportedLocales(std::vector<std::string> locales);
  // A locale's assets; a listed locale not set is `supported`, any other `unsupported`.
  void setAssetStatus(const std::string& locale, SpeechAssetStatus status);
  void setReservedLocales(std::vector<std::string> locales);
  void setDownloadTime(corvane::HostClock::duration d);
  void failNextDownload(std::string why);
  void failNextReserve(std::string why);
  void setAudioFormat(std::optional<AudioStreamFormat> format);
  void queueUtterance(SimUtterance utterance);
  // One phrase of words said at 0.5 s intervals from 0.5 s, settling 0.5 s after the last.
  static SimUtterance phrase(const std::vector<std::string>& words);
  // The scene's "speech" object (absent: nothing changes); a failure text when it does not read.
  std::optional<std::string> load(const boost::json::object* scene);

  std::vector<std::string> journal() const;
  void note(std::string line);
  SimUtterance takeUtterance();
  boost::asio::io_context& context() { return ctx_; }

 private:
  explicit SimSpeech(boost::asio::io_context& ctx);
  SpeechAssetStatus statusOf(const std::string& locale) const;

  boost::asio::io_context& ctx_;
  mutable std::mutex lock_;
  bool available_ = true;
  std::vector<std::string> locales_;
  std::map<std::string, SpeechAssetStatus> assets_;
  std::vector<std::string> reserved_;
  corvane::HostClock::duration downloadTime_;
  std::optional<std::string> downloadFailure_;
  std::optional<std::string> reserveFailure_;
  std::optional<AudioStreamFormat> format_ = AudioStreamFormat{16'000, 1};
  std::vector<SimUtterance> utterances_;
  std::vector<std::string> journal_;
};

class SimSynthesizer : public SpeechSynthesizer {
 public:
  // Characters spoken per second of virtual time.
  static constexpr double charactersPerSecond = 15;
  SimSynthesizer();

  std::optional<SpeechVoice> voice(const std::string& languageTag) const override;
  void speak(const SpeechUtterance& utterance) override;
  bool isSpeaking() const override;
  void stopSpeakingImmediately() override;

  // The system's voices by tag (en-US, en-GB, pt-BR, pt-PT, es-ES, es-MX, de-DE, fr-FR, it-IT at first).
  void setVoices(std::vector<std::string> tags);
  // "speak <voice tag or default> <characters>", "stop".
  std::vector<std::string> journal() const;
  // The texts spoken, in order.
  std::vector<std::string> spoken() const;

 private:
  mutable std::mutex lock_;
  std::vector<std::string> voices_;
  corvane::HostClock::time_point endsAt_{};
  std::vector<std::string> journal_;
  std::vector<std::string> spoken_;
};

}  // namespace platform::sim
