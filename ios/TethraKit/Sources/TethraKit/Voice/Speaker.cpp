#include "TethraKit/Voice/Speaker.h"

#include <boost/asio/post.hpp>
#include <unicode/locid.h>

#include "CorvaneCore/Async.h"
#include "TethraKit/Voice/VoiceSession.h"
#include "TethraKit/Voice/VoiceText.h"
#include "TethraKit/Voice/VoiceValues.h"
#include "platform/SpeechSynthesis.h"

namespace tethra {

std::shared_ptr<SynthesizerSpeaker> SynthesizerSpeaker::make(boost::asio::io_context& main,
                                                             std::shared_ptr<platform::SpeechSynthesizer> synthesizer) {
  if (!synthesizer) synthesizer = KitSpeech::installed().synthesizer;
  return std::shared_ptr<SynthesizerSpeaker>(new SynthesizerSpeaker(main, std::move(synthesizer)));
}

SynthesizerSpeaker::SynthesizerSpeaker(boost::asio::io_context& main,
                                       std::shared_ptr<platform::SpeechSynthesizer> synthesizer)
    : main_(main), synthesizer_(std::move(synthesizer)) {}

bool SynthesizerSpeaker::synthesizerSpeaks() const { return synthesizer_ && synthesizer_->isSpeaking(); }

void SynthesizerSpeaker::say(const std::string& text) {
  const auto trimmed = VoiceText::trimmed(text);
  if (trimmed.empty()) return;
  stop();
  platform::SpeechUtterance utterance;
  utterance.text = trimmed;
  const auto tag = SpeakerVoice::language(trimmed, icu::Locale::getDefault().getName());
  if (synthesizer_) utterance.voice = synthesizer_->voice(tag);
  isSpeaking_ = true;
  if (synthesizer_) synthesizer_->speak(utterance);
  watch();
}

void SynthesizerSpeaker::watch() {
  // The watch looks before it sleeps: a synthesizer that is silent at once (none installed, an engine
  // that did not start) ends the reply on the next turn, not a watch interval later. A watch of a
  // replaced utterance sees the new one speaking and keeps watching.
  std::weak_ptr<SynthesizerSpeaker> weak = weak_from_this();
  boost::asio::post(main_, [weak] {
    if (auto self = weak.lock()) self->look();
  });
}

void SynthesizerSpeaker::look() {
  if (!synthesizerSpeaks()) {
    isSpeaking_ = false;
    return;
  }
  std::weak_ptr<SynthesizerSpeaker> weak = weak_from_this();
  corvane::schedule(main_.get_executor(), watchInterval, [weak] {
    if (auto self = weak.lock()) self->look();
  });
}

void SynthesizerSpeaker::stop() {
  if (synthesizerSpeaks()) synthesizer_->stopSpeakingImmediately();
  isSpeaking_ = false;
}

}  // namespace tethra
