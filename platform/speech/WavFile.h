#pragma once
// WAV files of audio as the platform's buffers: reading 16-bit PCM or 32-bit
// float files (every channel, at the file's own rate) and writing 16-bit PCM.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/AudioEngine.h"

namespace platform {

// The file's samples as one buffer; none when the bytes are not a WAV file of 16-bit PCM or 32-bit float.
std::optional<AudioBuffer> readWav(const std::string& bytes);
std::optional<AudioBuffer> readWavFile(const std::filesystem::path& file);
// 16-bit PCM little-endian, every channel interleaved; false when the file cannot be written.
bool writeWavFile(const std::filesystem::path& file, const AudioBuffer& buffer);

}  // namespace platform
