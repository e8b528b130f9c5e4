#pragma once
// The sound file `tethra mic --wav` sends as the device's microphone. The
// host's feed plays 16-bit PCM, one channel, 48 kHz: such a file is sent as it
// stands; a 16-bit PCM or 32-bit float file of another rate or of several
// channels is mixed down to one channel and resampled to 48 kHz first.
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace tethra::cli {

struct MicWav {
  std::vector<uint8_t> samples;  // little-endian 16-bit mono samples at 48 kHz
};

// The samples of a WAV file, or the reason it cannot be sent.
std::variant<MicWav, std::string> readMicWav(const std::filesystem::path& path);
std::variant<MicWav, std::string> parseMicWav(const std::vector<uint8_t>& bytes);

}  // namespace tethra::cli
