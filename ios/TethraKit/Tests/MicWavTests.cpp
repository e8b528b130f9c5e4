// The sound file tethra sends as the device's microphone.
#include <gtest/gtest.h>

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

TEST(MicWavTests, RefusesWhatTheHostCannotPlayUnchanged) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string why;
  };
  std::vector<uint8_t> s{0, 0};
  auto whole = wav({}, s);
  std::vector<uint8_t> headerOnly(whole.begin(), whole.begin() + 12);
  for (const auto& c : {
           Case{wav({.rate = 44100}, s), "the microphone takes 16-bit PCM, mono, 48000 Hz; this file is 16-bit PCM, 1 channel, 44100 Hz"},
           Case{wav({.channels = 2}, s), "the microphone takes 16-bit PCM, mono, 48000 Hz; this file is 16-bit PCM, 2 channels, 48000 Hz"},
           Case{wav({.bits = 24}, s), "the microphone takes 16-bit PCM, mono, 48000 Hz; this file is 24-bit PCM, 1 channel, 48000 Hz"},
           Case{wav({.kind = 3, .bits = 32}, s), "the microphone takes 16-bit PCM, mono, 48000 Hz; this file is format 3, 1 channel, 48000 Hz"},
           Case{{'R', 'I', 'F', 'F'}, "not a WAV file"},
           Case{headerOnly, "the WAV file has no format chunk"}}) {
    auto read = parseMicWav(c.bytes);
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.why;
    EXPECT_EQ(std::get<std::string>(read), c.why);
  }
  EXPECT_EQ(std::get<std::string>(readMicWav("/nonexistent/a.wav")), "cannot read /nonexistent/a.wav");
}

}  // namespace tethra::cli
