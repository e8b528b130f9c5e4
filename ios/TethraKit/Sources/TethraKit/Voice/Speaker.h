#pragma once
// Reading the assistant's replies aloud outside the live session. `Speaker`
// is what the voice facade and the panel hold; the synthesizer speaker reads
// each reply in a voice of the reply's own language and publishes whether it
// speaks; the recording speaker only keeps what it was asked to say.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "TethraKit/Client/Observed.h"

namespace boost::asio {
class io_context;
}
namespace platform {
class SpeechSynthesizer;
}

namespace tethra {

class Speaker {
 public:
  virtual ~Speaker() = default;
  virtual void say(const std::string& text) = 0;
  // Silences it at once when it speaks.
  virtual void stop() = 0;
  virtual bool isSpeaking() const = 0;
};

class RecordingSpeaker : public Speaker {
 public:
  void say(const std::string& text) override {
    said.push_back(text);
    speaking = true;
  }
  void stop() override {
    if (speaking) ++stops;
    speaking = false;
  }
  bool isSpeaking() const override { return speaking; }
  std::vector<std::string> said;
  bool speaking = false;
  int stops = 0;
};

// Over the system's speech synthesizer, on the main strand. Blank text
// changes nothing; a new text cuts the one being spoken at once. The
// synthesizer's state is looked at on the turn after a text is handed over and
// then every 0.2 s while it speaks, so `isSpeaking` (announced only when it
// changes) falls at once for a synthesizer that stays silent and within 0.2 s
// of the end otherwise.
class SynthesizerSpeaker : public Speaker, public std::enable_shared_from_this<SynthesizerSpeaker> {
 public:
  static constexpr std::chrono::milliseconds watchInterval{200};
  // Over the installed synthesizer when none is given; without any, it never speaks.
  static std::shared_ptr<SynthesizerSpeaker> make(boost::asio::io_context& main,
                                                  std::shared_ptr<platform::SpeechSynthesizer> synthesizer = nullptr);

  void say(const std::string& text) override;
  void speak(const std::string& text) { say(text); }
  void stop() override;
  bool isSpeaking() const override { return isSpeaking_.get(); }
  const std::shared_ptr<ObservationRegistrar>& registrar() const { return registrar_; }

 private:
  SynthesizerSpeaker(boost::asio::io_context& main, std::shared_ptr<platform::SpeechSynthesizer> synthesizer);
  bool synthesizerSpeaks() const;
  void watch();
  void look();

  boost::asio::io_context& main_;
  std::shared_ptr<platform::SpeechSynthesizer> synthesizer_;
  std::shared_ptr<ObservationRegistrar> registrar_ = ObservationRegistrar::make();
  Observed<bool> isSpeaking_{registrar_, "isSpeaking", false};
};

}  // namespace tethra
