#pragma once
// tethra voice enroll A.wav B.wav C.wav D.wav [--replace]: the owner's voice
// enrollment as the device runs it, with four WAV files as the readings of its
// four sentences. The stand-in Mac's microphone plays one file per take at the
// audio's own pace (then the room's silence while the take goes on) and its
// on-device transcriber hears the sentence's words over the file's voiced part,
// so the kit's enrollment follows the words, ends each take, embeds it, checks
// the four for coherence and against the voiceprint kept before, and stores the
// new print in this device's secret store; the owner voice sends it to the
// active Mac when that Mac's assistant names an account. A voice unlike the
// kept one is kept only with --replace.
#include <optional>
#include <string>
#include <vector>

namespace tethra::cli {

class TethraState;

const char* voiceUsage();

// Runs `args` when it is the voice command; nothing otherwise.
std::optional<int> runVoiceCommand(TethraState& state, const std::vector<std::string>& args);

}  // namespace tethra::cli
