#pragma once
// The real speech and sound of a Linux device, for the kit's programs that
// run outside the stand-in Mac (tethra, and the tests that ask for them):
// PocketSphinx transcribes (US English only), eSpeak NG speaks through a
// PipeWire playback stream, and PipeWire's nodes are the audio devices. The
// stand-in Mac's scripted speech stays what scenario tests install.
#include <memory>

#include "TethraKit/Voice/VoiceSession.h"

namespace platform {
class AudioSystem;
}

namespace tethra::KitPlatform {

struct Voice {
  std::shared_ptr<platform::AudioSystem> audio;
  KitSpeech::Facilities speech;
};

// The engines of this system, made afresh; `audio` is the device's own when none is given.
Voice realVoice(std::shared_ptr<platform::AudioSystem> audio = nullptr);
// Installs their speech as the kit's and returns the audio system they use.
std::shared_ptr<platform::AudioSystem> installRealVoice(std::shared_ptr<platform::AudioSystem> audio = nullptr);

}  // namespace tethra::KitPlatform
