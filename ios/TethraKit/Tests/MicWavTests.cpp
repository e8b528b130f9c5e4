// The sound file tethra sends as the device's microphone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "MicWav.h"

namespace tethra::cli {

namespace mic_wav_tests {

void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, uint16_t(v));
  put16(b, uint16_t(v >> 16));
}
void tag(std::vector<uint8_t>& b, const char* id) { b.insert(b.end(), id, id + 4); }

struct Format {
  uint16_t kind = 1, channels = 1, bits = 16;
  uint32_t rate = 48000;
};

// A WAV file with an extra chunk (odd-sized, so padded) before its samples.
std::vector<uint8_t> wav(Format f, const std::vector<uint8_t>& samples, bool extra = true) {
  std::vector<uint8_t> b;
  tag(b, "RIFF");
  put32(b, 0);
  tag(b, "WAVE");
  tag(b, "fmt ");
  put32(b, 16);
  put16(b, f.kind);
  put16(b, f.channels);
  put32(b, f.rate);
  put32(b, f.rate * f.channels * f.bits / 8);
  put16(b, uint16_t(f.channels * f.bits / 8));
  put16(b, f.bits);
  if (extra) {
    tag(b, "LIST");
    put32(b, 3);
    b.insert(b.end(), {'a', 'b', 'c', 0});
  }
  tag(b, "data");
  put32(b, uint32_t(samples.size()));
  b.insert(b.end(), samples.begin(), samples.end());
  return b;
}

}  // namespace mic_wav_tests

using namespace mic_wav_tests;

TEST(MicWavTests, ReadsTheSamplesOfA48kMonoFile) {
  std::vector<uint8_t> samples{1, 2, 3, 4, 5, 6};
  auto read = parseMicWav(wav({}, samples));
  ASSERT_TRUE(std::holds_alternative<MicWav>(read)) << std::get<std::string>(read);
  EXPECT_EQ(std::get<MicWav>(read).samples, samples);
  // A data chunk that claims more than the file holds keeps what is there, whole samples only.
  auto cut = wav({}, samples, false);
  cut.resize(cut.size() - 1);
  auto partial = parseMicWav(cut);
  ASSERT_TRUE(std::holds_alternative<MicWav>(partial));
  EXPECT_EQ(std::get<MicWav>(partial).samples, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(MicWavTests, RefusesWhatItCannotRead) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string why;
  };
  std::vector<uint8_t> s{0, 0};
  auto whole = wav({}, s);
  std::vector<uint8_t> headerOnly(whole.begin(), whole.begin() + 12);
  for (const auto& c : {
           Case{wav({.bits = 24}, s), "the microphone takes 16-bit PCM or 32-bit float WAV files; this file is 24-bit PCM, 1 channel, 48000 Hz"},
           Case{wav({.kind = 3, .bits = 64}, s), "the microphone takes 16-bit PCM or 32-bit float WAV files; this file is 64-bit float, 1 channel, 48000 Hz"},
           Case{wav({.kind = 2, .bits = 4}, s), "the microphone takes 16-bit PCM or 32-bit float WAV files; this file is format 2, 1 channel, 48000 Hz"},
           Case{wav({.channels = 0}, s), "the microphone takes 16-bit PCM or 32-bit float WAV files; this file is 16-bit PCM, 0 channels, 48000 Hz"},
           Case{wav({.rate = 0}, s), "the microphone takes 16-bit PCM or 32-bit float WAV files; this file is 16-bit PCM, 1 channel, 0 Hz"},
           Case{wav({.rate = 44100}, {}), "the WAV file has no samples"},
           Case{{'R', 'I', 'F', 'F'}, "not a WAV file"},
           Case{headerOnly, "the WAV file has no format chunk"}}) {
    auto read = parseMicWav(c.bytes);
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.why;
    EXPECT_EQ(std::get<std::string>(read), c.why);
  }
  EXPECT_EQ(std::get<std::string>(readMicWav("/nonexistent/a.wav")), "cannot read /nonexistent/a.wav");
}

namespace mic_wav_tests {

// One second of a sine of `hz` at amplitude `level` in every channel (the
// second channel's sign flipped when `opposite`), as the format's samples.
std::vector<uint8_t> tone(Format f, double hz, double level, bool opposite = false) {
  std::vector<uint8_t> b;
  for (uint32_t i = 0; i < f.rate; ++i) {
    const double v = level * std::sin(2 * M_PI * hz * i / f.rate);
    for (uint16_t c = 0; c < f.channels; ++c) {
      const double x = opposite && c == 1 ? -v : v;
      if (f.kind == 3) {
        float fl = float(x);
        uint32_t raw;
        std::memcpy(&raw, &fl, 4);
        put32(b, raw);
      } else {
        put16(b, uint16_t(int16_t(std::lround(std::clamp(x, -1.0, 1.0) * 32767))));
      }
    }
  }
  return b;
}

struct Heard {
  std::size_t samples = 0, crossings = 0;
  int peak = 0;
};
Heard heard(const std::vector<uint8_t>& b) {
  Heard h{b.size() / 2, 0, 0};
  int last = 0;
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
    const int v = int16_t(uint16_t(b[i] | b[i + 1] << 8));
    h.peak = std::max(h.peak, std::abs(v));
    if (i > 0 && (last < 0) != (v < 0)) ++h.crossings;
    last = v;
  }
  return h;
}

}  // namespace mic_wav_tests

// Other rates, several channels and float samples become one channel at
// 48 kHz: a second stays a second, the pitch and the loudness stay.
TEST(MicWavTests, MixesDownAndResamplesOtherFilesToTheFeedsFormat) {
  struct Case {
    const char* name;
    Format format;
    bool opposite;
    double level;
    int peak;  // expected peak, within 2 %
  };
  for (const auto& c : {Case{"44.1 kHz mono", {.rate = 44100}, false, 0.5, 16384},
                        Case{"16 kHz mono", {.rate = 16000}, false, 0.5, 16384},
                        Case{"96 kHz stereo", {.channels = 2, .rate = 96000}, false, 0.5, 16384},
                        Case{"48 kHz stereo, loud", {.channels = 2}, false, 1.0, 32767},
                        Case{"22.05 kHz float", {.kind = 3, .bits = 32, .rate = 22050}, false, 0.25, 8192},
                        Case{"48 kHz float, over full scale", {.kind = 3, .bits = 32}, false, 1.5, 32767},
                        Case{"stereo in opposite phase", {.channels = 2, .rate = 44100}, true, 0.5, 0}}) {
    SCOPED_TRACE(c.name);
    auto read = parseMicWav(wav(c.format, tone(c.format, 441, c.level, c.opposite)));
    ASSERT_TRUE(std::holds_alternative<MicWav>(read)) << std::get<std::string>(read);
    const auto h = heard(std::get<MicWav>(read).samples);
    EXPECT_NEAR(double(h.samples), 48000, 48);
    EXPECT_NEAR(h.peak, c.peak, c.peak * 0.02 + 2);
    if (c.peak > 0) EXPECT_NEAR(double(h.crossings), 2 * 441, 4);
  }
}

}  // namespace tethra::cli
