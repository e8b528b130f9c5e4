#include "MicWav.h"

#include <fstream>
#include <iterator>

#include "TethraKit/Client/MicInstall.h"

namespace tethra::cli {

namespace {

uint32_t le32(const std::vector<uint8_t>& b, std::size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, std::size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

}  // namespace

std::variant<MicWav, std::string> parseMicWav(const std::vector<uint8_t>& b) {
  if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" || std::string(b.begin() + 8, b.begin() + 12) != "WAVE")
    return std::string("not a WAV file");
  bool format = false;
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    std::string id(b.begin() + long(at), b.begin() + long(at) + 4);
    uint64_t size = le32(b, at + 4);
    std::size_t body = at + 8;
    if (size > b.size() - body) size = b.size() - body;  // a truncated last chunk keeps what is there
    if (id == "fmt ") {
      if (size < 16) return std::string("the WAV file's format chunk is too short");
      const auto kind = le16(b, body), channels = le16(b, body + 2), bits = le16(b, body + 14);
      const auto rate = le32(b, body + 4);
      if (kind != 1 || bits != 16 || channels != 1 || rate != uint32_t(MicUplinkPolicy::sampleRate))
        return "the microphone takes 16-bit PCM, mono, 48000 Hz; this file is " +
               (kind == 1 ? std::to_string(bits) + "-bit PCM" : "format " + std::to_string(kind)) + ", " +
               std::to_string(channels) + (channels == 1 ? " channel, " : " channels, ") + std::to_string(rate) + " Hz";
      format = true;
    } else if (id == "data") {
      if (!format) return std::string("the WAV file's data comes before its format");
      MicWav wav;
      wav.samples.assign(b.begin() + long(body), b.begin() + long(body + (size & ~uint64_t(1))));
      return wav;
    }
    at = body + std::size_t(size) + (size & 1);  // chunks are padded to even lengths
  }
  return std::string(format ? "the WAV file has no samples" : "the WAV file has no format chunk");
}

std::variant<MicWav, std::string> readMicWav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read " + path.string();
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  return parseMicWav(bytes);
}

}  // namespace tethra::cli
