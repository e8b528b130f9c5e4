#pragma once
// tethra dictate [--input FILE.wav] [--seconds N]: dictation by voice on this
// device, through the kit's dictation controller, with the system's real
// speech (PocketSphinx hears US English): from the microphone for N seconds
// (5 unless given), or from a WAV file as the microphone's stand-in until the
// file has been heard and its words have settled. The words show as they are
// heard; the final text is the last line.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class AudioSystem;
}

namespace tethra::cli {

const char* dictateUsage();

struct Dictation {
  std::string text;                   // the final text
  std::vector<std::string> heard;     // each partial text shown while listening, in order
  std::optional<std::string> failure; // why dictation could not run
};

// Dictation over `audio` with the installed speech: listening until `inputDone`
// says the input has ended (checked every tenth of a second) and no new words
// have come for `settle`, or until `limit` passes. `heard` is told each new
// partial text.
inline constexpr std::chrono::milliseconds settle{1500};
Dictation dictate(std::shared_ptr<platform::AudioSystem> audio, const std::function<bool()>& inputDone,
                  std::chrono::milliseconds limit, const std::function<void(const std::string&)>& heard = {});

// Runs `args` when it is the dictate command; nothing otherwise.
std::optional<int> runDictateCommand(const std::vector<std::string>& args);

}  // namespace tethra::cli
