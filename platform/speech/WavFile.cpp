#include "platform/speech/WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace platform {

namespace {

uint32_t wavLe32(const std::string& b, std::size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t wavLe16(const std::string& b, std::size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

void putLe(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::optional<AudioBuffer> readWav(const std::string& b) {
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return std::nullopt;
  uint16_t format = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    const std::string id = b.substr(at, 4);
    const uint32_t size = wavLe32(b, at + 4);
    const std::size_t body = at + 8;
    if (body + size > b.size()) return std::nullopt;
    if (id == "fmt " && size >= 16) {
      format = wavLe16(b, body);
      channels = wavLe16(b, body + 2);
      rate = wavLe32(b, body + 4);
      bits = wavLe16(b, body + 14);
    } else if (id == "data") {
      if (channels == 0 || rate == 0) return std::nullopt;
      const std::size_t width = format == 1 && bits == 16 ? 2 : format == 3 && bits == 32 ? 4 : 0;
      if (width == 0) return std::nullopt;
      AudioBuffer out{{double(rate), channels}, std::vector<std::vector<float>>(channels)};
      const std::size_t frame = width * channels;
      for (std::size_t i = body; i + frame <= body + size; i += frame)
        for (uint16_t c = 0; c < channels; ++c) {
          const std::size_t s = i + c * width;
          if (width == 2) {
            out.channels[c].push_back(float(int16_t(wavLe16(b, s))) / 32768.0f);
          } else {
            float f;
            const uint32_t raw = wavLe32(b, s);
            std::memcpy(&f, &raw, 4);
            out.channels[c].push_back(f);
          }
        }
      return out;
    }
    at = body + size + (size & 1);
  }
  return std::nullopt;
}

std::optional<AudioBuffer> readWavFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return readWav(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

bool writeWavFile(const std::filesystem::path& file, const AudioBuffer& buffer) {
  const uint32_t channels = uint32_t(buffer.channels.size());
  if (channels == 0 || !(buffer.format.sampleRate > 0)) return false;
  const uint32_t rate = uint32_t(std::lround(buffer.format.sampleRate));
  const uint32_t data = uint32_t(buffer.frames() * channels * 2);
  std::string out = "RIFF";
  putLe(out, 36 + data, 4);
  out += "WAVEfmt ";
  putLe(out, 16, 4);
  putLe(out, 1, 2);
  putLe(out, channels, 2);
  putLe(out, rate, 4);
  putLe(out, rate * channels * 2, 4);
  putLe(out, channels * 2, 2);
  putLe(out, 16, 2);
  out += "data";
  putLe(out, data, 4);
  for (std::size_t i = 0; i < buffer.frames(); ++i)
    for (const auto& ch : buffer.channels) {
      const float v = i < ch.size() ? std::clamp(ch[i], -1.0f, 1.0f) : 0.0f;
      putLe(out, uint32_t(uint16_t(int16_t(std::lround(v * 32767.0f)))), 2);
    }
  std::ofstream f(file, std::ios::binary | std::ios::trunc);
  f.write(out.data(), std::streamsize(out.size()));
  return bool(f);
}

}  // namespace platform
