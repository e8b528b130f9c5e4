#include "MicWav.h"

extern "C" {
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "TethraKit/Client/MicInstall.h"
#include "TethraKit/Voice/LiveAudio.h"

namespace tethra::cli {

namespace {

uint32_t le32(const std::vector<uint8_t>& b, std::size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, std::size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

struct Format {
  uint16_t kind = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  bool pcm16() const { return kind == 1 && bits == 16; }
  bool float32() const { return kind == 3 && bits == 32; }
  bool asFeedPlays() const { return pcm16() && channels == 1 && rate == uint32_t(MicUplinkPolicy::sampleRate); }
};

// The frames of the data as one channel of floats, the channels averaged so
// that a loud stereo file cannot clip when it is mixed down.
std::vector<float> mixedDown(const Format& f, const uint8_t* data, std::size_t size) {
  const std::size_t width = f.pcm16() ? 2 : 4, frame = width * f.channels;
  std::vector<float> mono;
  mono.reserve(size / frame);
  for (std::size_t at = 0; at + frame <= size; at += frame) {
    float sum = 0;
    for (std::size_t c = 0; c < f.channels; ++c) {
      const uint8_t* s = data + at + c * width;
      if (f.pcm16()) {
        sum += float(int16_t(uint16_t(s[0] | s[1] << 8))) / 32768.0f;
      } else {
        uint32_t raw = uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24;
        float v;
        std::memcpy(&v, &raw, 4);
        sum += std::isfinite(v) ? v : 0.0f;
      }
    }
    mono.push_back(sum / float(f.channels));
  }
  return mono;
}

// One channel of floats at `rate` as the feed's 16-bit samples at 48 kHz; empty when the converter cannot be set up.
std::vector<uint8_t> toFeed(const std::vector<float>& mono, uint32_t rate) {
  static_assert(std::endian::native == std::endian::little, "the feed's samples are little-endian");
  const double out = MicUplinkPolicy::sampleRate;
  std::vector<uint8_t> bytes;
  if (double(rate) == out) {
    bytes.reserve(mono.size() * 2);
    for (float v : mono) {
      const auto s = uint16_t(int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)));
      bytes.push_back(uint8_t(s));
      bytes.push_back(uint8_t(s >> 8));
    }
    return bytes;
  }
  SwrContext* swr = makeResampler({double(rate), 1}, out, 1, false);
  if (!swr) return {};
  const int capacity = int(std::ceil(out * double(mono.size()) / double(rate))) + 64;
  bytes.resize(std::size_t(capacity) * 2);
  const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(mono.data())};
  uint8_t* to = bytes.data();
  int made = swr_convert(swr, &to, capacity, in, int(mono.size()));
  // The converter holds back the last few samples for its filter: drain them.
  if (made >= 0) {
    uint8_t* tail = bytes.data() + std::size_t(made) * 2;
    const int more = swr_convert(swr, &tail, capacity - made, nullptr, 0);
    if (more > 0) made += more;
  }
  swr_free(&swr);
  bytes.resize(made > 0 ? std::size_t(made) * 2 : 0);
  return bytes;
}

std::string described(const Format& f) {
  return (f.kind == 1 ? std::to_string(f.bits) + "-bit PCM"
          : f.kind == 3 ? std::to_string(f.bits) + "-bit float"
                        : "format " + std::to_string(f.kind)) +
         ", " + std::to_string(f.channels) + (f.channels == 1 ? " channel, " : " channels, ") + std::to_string(f.rate) +
         " Hz";
}

}  // namespace

std::variant<MicWav, std::string> parseMicWav(const std::vector<uint8_t>& b) {
  if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" || std::string(b.begin() + 8, b.begin() + 12) != "WAVE")
    return std::string("not a WAV file");
  std::optional<Format> format;
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    std::string id(b.begin() + long(at), b.begin() + long(at) + 4);
    uint64_t size = le32(b, at + 4);
    std::size_t body = at + 8;
    if (size > b.size() - body) size = b.size() - body;  // a truncated last chunk keeps what is there
    if (id == "fmt ") {
      if (size < 16) return std::string("the WAV file's format chunk is too short");
      Format f{le16(b, body), le16(b, body + 2), le16(b, body + 14), le32(b, body + 4)};
      if (!(f.pcm16() || f.float32()) || f.channels == 0 || f.rate == 0)
        return "the microphone takes 16-bit PCM or 32-bit float WAV files; this file is " + described(f);
      format = f;
    } else if (id == "data") {
      if (!format) return std::string("the WAV file's data comes before its format");
      MicWav wav;
      if (format->asFeedPlays()) {
        wav.samples.assign(b.begin() + long(body), b.begin() + long(body + (size & ~uint64_t(1))));
        return wav;
      }
      auto mono = mixedDown(*format, b.data() + body, std::size_t(size));
      if (mono.empty()) return std::string("the WAV file has no samples");
      wav.samples = toFeed(mono, format->rate);
      if (wav.samples.empty()) return "cannot resample " + described(*format) + " to 48000 Hz";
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
