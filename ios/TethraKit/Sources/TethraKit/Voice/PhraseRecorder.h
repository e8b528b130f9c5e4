#pragma once
// Records one read sentence of the voice enrollment: asks for the
// microphone, captures 16-bit audio at 24,000 a second, decides when the
// sentence is over, and meanwhile transcribes it so the enrollment can follow
// the words. Each take ends exactly once: with its samples and the length of
// the speech, with a failure text, or with nothing heard.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "TethraKit/Voice/Enrollment.h"

namespace boost::asio {
class io_context;
}
namespace corvane {
class SerialQueue;
}
namespace platform {
class AudioSystem;
class UserDefaults;
}  // namespace platform

namespace tethra {

class LiveAudio;
class MicPermission;
class VoiceSession;

// How one take ended.
struct PhraseResult {
  enum class Kind { phrase, failed, nothingHeard };
  Kind kind = Kind::nothingHeard;
  std::vector<int16_t> samples;  // phrase: 24,000 a second, one channel
  double spoken = 0;             // phrase: the spoken length in seconds
  std::string text;              // failed: why nothing could be recorded
  static PhraseResult phrase(std::vector<int16_t> samples, double spoken) {
    return {Kind::phrase, std::move(samples), spoken, {}};
  }
  static PhraseResult failed(std::string why) { return {Kind::failed, {}, 0, std::move(why)}; }
  static PhraseResult nothingHeard() { return {}; }
  friend bool operator==(const PhraseResult&, const PhraseResult&) = default;
};

// What the enrollment records a sentence through; used on the main strand,
// and its callbacks come there.
class PhraseListening {
 public:
  virtual ~PhraseListening() = default;
  std::function<void(float level)> onLevel = [](float) {};
  std::function<void(const std::string& heard)> onWords = [](const std::string&) {};
  std::function<void(PhraseResult)> onEnd = [](PhraseResult) {};
  // Begins the take; returns at once.
  virtual void start() = 0;
  // Ends the take now with what was recorded, reported before returning.
  virtual void finish() = 0;
  // Ends the take without a result.
  virtual void stop() = 0;
  // From now on only finish, stop or the 12 s cap end the take, not a pause.
  virtual void holdForWords() = 0;
};

class PhraseRecorder : public PhraseListening, public std::enable_shared_from_this<PhraseRecorder> {
 public:
  using Result = PhraseResult;
  static constexpr std::string_view micRefused = "Allow the microphone in Settings to record your voice.";
  static constexpr double rate = 24000;

  // What the recorder works over; each absent one is the app's own.
  struct Services {
    std::shared_ptr<platform::AudioSystem> audio;
    std::shared_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<MicPermission> permission;  // refusing when none
    // Gives a transcription session (or none), on the main strand; the system's when none.
    std::function<void(std::function<void(std::shared_ptr<VoiceSession>)>)> makeTranscriber;
    // Where log lines go; the viewer log when none.
    std::function<void(std::string_view)> log;
  };

  static std::shared_ptr<PhraseRecorder> make(boost::asio::io_context& main, Services services);
  ~PhraseRecorder() override;

  void start() override;
  void finish() override;
  void stop() override;
  void holdForWords() override;

 private:
  struct Take {
    std::vector<int16_t> samples;
    PhraseEndpoint endpoint;
    bool ended = false;
    bool holdsForWords = false;
  };
  PhraseRecorder(boost::asio::io_context& main, Services services);
  void permitted(bool granted);
  void captured(const std::vector<uint8_t>& pcm16, float level);
  void transcribe();
  void transcriberMade(std::shared_ptr<VoiceSession> session);
  void end(PhraseResult result);
  void log(std::string_view line) const;

  boost::asio::io_context& main_;
  Services services_;
  std::shared_ptr<LiveAudio> audio_;
  std::mutex lock_;
  Take state_;
  std::shared_ptr<VoiceSession> session_;
  std::shared_ptr<bool> listening_;  // true while the words are forwarded
  bool started_ = false;
  // The audio stops once, off the main strand at utility priority, or at the recorder's end if that
  // comes first; the two never overlap.
  struct AudioStop;
  std::shared_ptr<AudioStop> audioStop_;
  std::unique_ptr<corvane::SerialQueue> stopQueue_;
};

}  // namespace tethra
