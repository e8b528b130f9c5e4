#pragma once
// Dictation by voice: started when the owner begins to talk, it shows its
// state (with the words heard so far) and a smoothed microphone level, and
// hands over the final text when stopped. It owns the audio engine and one
// transcription session at a time and turns every reason dictation cannot
// run into a sentence for the owner. Main strand only; a start that waits is
// overtaken by any later stop or cancel (its generation moved on).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "TethraKit/Client/Observed.h"
#include "TethraKit/Voice/VoiceSession.h"

namespace boost::asio {
class io_context;
}
namespace platform {
class AudioSystem;
}

namespace tethra {

class MicPermission;

class VoiceInput : public std::enable_shared_from_this<VoiceInput> {
 public:
  struct State {
    enum class Kind { listening, finishing, unavailable, idle, preparing };
    Kind kind = Kind::idle;
    std::string text;  // the words so far, or why dictation cannot run
    static State listening(std::string partial) { return {Kind::listening, std::move(partial)}; }
    static State finishing(std::string partial) { return {Kind::finishing, std::move(partial)}; }
    static State unavailable(std::string why) { return {Kind::unavailable, std::move(why)}; }
    static State idle() { return {}; }
    static State preparing() { return {Kind::preparing, {}}; }
    friend bool operator==(const State&, const State&) = default;
  };
  using SessionMade = std::function<void(std::variant<std::shared_ptr<VoiceSession>, VoiceSessionError>)>;
  struct Services {
    std::shared_ptr<platform::AudioSystem> audio;
    std::shared_ptr<MicPermission> permission;  // refusing when none
    // A session for the locale; the system's transcriber when none.
    std::function<void(const std::string& locale, SessionMade)> makeSession;
    // The platform's preparation before attaching: a failure's text, none on success (nothing to do on the Mac).
    std::function<std::optional<std::string>()> prepare;
  };

  static constexpr std::string_view needsNewerSystem = "On-device transcription needs iOS 26.";
  static constexpr std::string_view micRefused = "Allow the microphone in Settings to talk to Rodazi.";
  static constexpr float levelDecay = 0.75f;

  static std::shared_ptr<VoiceInput> make(boost::asio::io_context& main, Services services);
  // The system has on-device transcription (version 26.0.0 or later).
  static bool isSupported();
  // The locale to transcribe in: the owner's choice, else the system's, among those supported.
  static std::string preferredLocale();
  static std::string preferredLocale(const std::vector<std::string>& supported, const std::string& wanted);

  const std::shared_ptr<ObservationRegistrar>& registrar() const { return registrar_; }
  const State& state() const { return state_.get(); }
  float level() const { return level_.get(); }
  bool isListening() const { return state().kind == State::Kind::listening; }
  uint64_t generation() const { return generation_; }

  // `done` when listening has begun or the attempt has ended.
  void start(std::function<void()> done = {});
  // The final text, or the empty text when nothing was being listened to.
  void stop(std::function<void(std::string)> done);
  void cancel();
  // One level the pump reported: a rise shows at once, a fall decays by a quarter per buffer.
  void absorb(float value);

 private:
  VoiceInput(boost::asio::io_context& main, Services services);
  bool overtaken(uint64_t gen) const { return generation_ != gen; }
  void failStart(const std::string& why);
  void teardown();
  void haveSession(uint64_t gen, std::shared_ptr<platform::AudioEngine> engine, std::shared_ptr<VoiceSession> session,
                   const std::function<void()>& done);
  void attachAndStart(uint64_t gen, std::shared_ptr<platform::AudioEngine> engine,
                      std::shared_ptr<VoiceSession> session, const std::function<void()>& done);
  void engineStarted(uint64_t gen, std::shared_ptr<platform::AudioEngine> engine, std::shared_ptr<VoiceSession> session,
                     const std::optional<std::string>& failure, const std::function<void()>& done);

  boost::asio::io_context& main_;
  Services services_;
  std::shared_ptr<ObservationRegistrar> registrar_ = ObservationRegistrar::make();
  Observed<State> state_{registrar_, "state", State::idle()};
  Observed<float> level_{registrar_, "level", 0.0f};
  std::shared_ptr<platform::AudioEngine> engine_;
  std::shared_ptr<VoiceSession> session_;
  uint64_t generation_ = 0;
};

}  // namespace tethra
