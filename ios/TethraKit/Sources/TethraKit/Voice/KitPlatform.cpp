#include "TethraKit/Voice/KitPlatform.h"

#include "platform/audio/PipeWireAudioEngine.h"
#include "platform/speech/ESpeakSynthesizer.h"
#include "platform/speech/PocketSphinxTranscriber.h"

namespace tethra::KitPlatform {

Voice realVoice(std::shared_ptr<platform::AudioSystem> audio) {
  auto pipewire = platform::PipeWireAudioSystem::make();
  Voice v;
  v.audio = audio ? std::move(audio) : pipewire;
  v.speech.transcription = std::make_shared<platform::PocketSphinxTranscription>();
  // Replies are heard on the device's speakers whatever feeds the microphone.
  v.speech.synthesizer = platform::ESpeakSynthesizer::make(pipewire->makeEngine());
  return v;
}

std::shared_ptr<platform::AudioSystem> installRealVoice(std::shared_ptr<platform::AudioSystem> audio) {
  auto v = realVoice(std::move(audio));
  KitSpeech::install(v.speech);
  return v.audio;
}

}  // namespace tethra::KitPlatform
