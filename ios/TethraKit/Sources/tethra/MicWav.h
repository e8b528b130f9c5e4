#pragma once
// The sound file `tethra mic --wav` sends as the device's microphone: only
// what the host's feed plays unchanged (16-bit PCM, one channel, 48 kHz).
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace tethra::cli {

struct MicWav {
  std::vector<uint8_t> samples;  // little-endian 16-bit samples, as in the file
};

// The samples of a WAV file, or the reason it cannot be sent.
std::variant<MicWav, std::string> readMicWav(const std::filesystem::path& path);
std::variant<MicWav, std::string> parseMicWav(const std::vector<uint8_t>& bytes);

}  // namespace tethra::cli
