#pragma once
// The model behind a device's voice enrollment sheet: the owner's consent,
// four sentences read aloud with word-by-word progress, the checks on each
// recording, the automatic move to the next sentence, the coherence of the
// four, the comparison with a stored voiceprint, and storing the new one
// through the owner voice. Lives on the main strand; late work of an old take
// is voided by the take counter.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/HostClock.h"
#include "TethraKit/Client/Observed.h"
#include "TethraKit/Voice/Enrollment.h"
#include "TethraKit/Voice/PhraseRecorder.h"
#include "TethraKit/Voice/Voiceprint.h"

namespace boost::asio {
class io_context;
}

namespace tethra {

class OwnerVoice;

class VoiceEnrollment : public std::enable_shared_from_this<VoiceEnrollment> {
 public:
  struct Step {
    enum class Kind { phrase, checking, consent, mismatch, done };
    Kind kind = Kind::consent;
    int index = 0;  // phrase, checking
    static Step phrase(int i) { return {Kind::phrase, i}; }
    static Step checking(int i) { return {Kind::checking, i}; }
    static Step consent() { return {}; }
    static Step mismatch() { return {Kind::mismatch, 0}; }
    static Step done() { return {Kind::done, 0}; }
    friend bool operator==(const Step&, const Step&) = default;
  };
  enum class CloseReason { cancelButton, notNow, keptOld, done };
  using MakeListener = std::function<std::shared_ptr<PhraseListening>(const std::string& phrase)>;

  static constexpr float loudLevel = 0.22f;
  static constexpr double shortestSpoken = 1.0;
  static constexpr float coherent = 0.6f;
  static constexpr corvane::HostClock::duration watchEvery = std::chrono::milliseconds(100);
  static constexpr corvane::HostClock::duration quietToAdvance = std::chrono::milliseconds(500);
  static constexpr corvane::HostClock::duration leaveAfter = std::chrono::milliseconds(450);
  static constexpr corvane::HostClock::duration nextAfter = std::chrono::milliseconds(300);

  static constexpr std::string_view nothingHeardHint = "Didn't hear anything. Tap Rodazi and read the sentence.";
  static constexpr std::string_view tooShortHint = "That was too short. Read the whole sentence.";
  static constexpr std::string_view noVectorHint = "Couldn't make out that one. Read it again.";
  static constexpr std::string_view incoherentHint =
      "The four sentences didn't sound alike. Find a quiet place and start again.";
  static constexpr std::string_view notSavedHint = "Couldn't save your voice on this device. Try again.";

  // The four sentences in the owner's speech language: Portuguese when its tag begins with "pt".
  static std::vector<std::string> defaultPhrases();
  static std::vector<std::string> phrasesFor(std::string_view languageTag);
  // A new phrase recorder over `services` for every take.
  static MakeListener recorders(boost::asio::io_context& main, PhraseRecorder::Services services);
  // A new phrase recorder over this device's own microphone for every take, whatever the text.
  static MakeListener deviceRecorders(boost::asio::io_context& main);

  static std::shared_ptr<VoiceEnrollment> make(boost::asio::io_context& main, std::shared_ptr<OwnerVoice> voice,
                                               std::vector<std::string> phrases, MakeListener makeListener);
  // The default sentences, recorded with `deviceRecorders`.
  static std::shared_ptr<VoiceEnrollment> make(boost::asio::io_context& main, std::shared_ptr<OwnerVoice> voice);
  // The same for the device's shared owner voice.
  static std::shared_ptr<VoiceEnrollment> make(boost::asio::io_context& main);

  // The task turning the last recording into a speaker vector: running from the
  // end of that take until its vector or failure has been handled. Closing the
  // sheet leaves it running; the take test drops what it brings.
  class CheckTask {
   public:
    bool active() const { return running_ && *running_; }

   private:
    friend class VoiceEnrollment;
    std::shared_ptr<bool> running_;
  };

  const std::vector<std::string>& phrases() const { return phrases_; }
  const Step& step() const { return step_.get(); }
  const std::optional<std::string>& hint() const { return hint_.get(); }
  float level() const { return level_.get(); }
  bool isListening() const { return isListening_.get(); }
  const PhraseProgress& progress() const { return progress_.get(); }
  int listenTake() const { return listenTake_.get(); }
  bool isLeaving() const { return isLeaving_.get(); }
  const std::shared_ptr<ObservationRegistrar>& registrar() const { return registrar_; }
  const std::optional<Voiceprint>& waitingPrint() const { return waitingPrint_; }
  const std::shared_ptr<OwnerVoice>& voice() const { return voice_; }
  const CheckTask& checking() const { return checking_; }

  void agree();
  void listen();
  void finishPhrase();
  void confirmReplace();
  void closing(CloseReason reason) { closeReason_ = reason; }
  void closed();

  // The speaker vector of a recording of sentence `phrase` in `take`; accepted when the take still runs.
  void check(std::vector<int16_t> samples, int phrase, int take);
  void accept(std::vector<float> vector, int phrase);

  static std::string coherenceNote(const std::vector<float>& scores, const std::vector<double>& spoken);
  static std::string stepName(const Step& step);
  static std::string closeNote(std::optional<CloseReason> reason, const Step& step);

  // Where log lines go; the viewer log unless a test catches them.
  std::function<void(std::string_view)> onLog;

 private:
  VoiceEnrollment(boost::asio::io_context& main, std::shared_ptr<OwnerVoice> voice, std::vector<std::string> phrases,
                  MakeListener makeListener);
  void heard(const std::string& text, int take);
  void ended(PhraseResult result, int take, int phrase);
  void runCheck(std::vector<int16_t> samples, int phrase, int take, std::shared_ptr<bool> running);
  void watch(int take, int phrase);
  void moveOn(int phrase);
  void restart();
  void save(const Voiceprint& print);
  corvane::Scheduled after(corvane::HostClock::duration d, std::function<void(VoiceEnrollment&)> job);
  void log(std::string_view line) const;

  boost::asio::io_context& main_;
  std::shared_ptr<ObservationRegistrar> registrar_;
  std::vector<std::string> phrases_;
  Observed<Step> step_;
  Observed<std::optional<std::string>> hint_;
  Observed<float> level_;
  Observed<bool> isListening_;
  Observed<PhraseProgress> progress_;
  Observed<int> listenTake_;
  Observed<bool> isLeaving_;
  std::shared_ptr<OwnerVoice> voice_;
  MakeListener makeListener_;
  std::vector<std::vector<float>> vectors_;
  std::optional<Voiceprint> waitingPrint_;
  std::shared_ptr<PhraseListening> listener_;
  int take_ = 0;
  std::optional<CloseReason> closeReason_;
  std::vector<double> spokenSeconds_;
  corvane::HostClock::time_point lastLoud_;
  corvane::Scheduled advancing_;
  CheckTask checking_;
};

}  // namespace tethra
