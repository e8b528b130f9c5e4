// WAV files as audio: written and read back in every channel at their own
// rate, and the file-backed engine that stands in for a microphone: the
// file's frames reach the tap in buffers of the requested size, then a second
// of silence, and the player counts each buffer played back as it comes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/AudioDevices.h"
#include "platform/audio/FileAudioEngine.h"
#include "platform/speech/WavFile.h"

namespace platform::voicetest {
namespace file_audio_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One folder per test process, gone when the process ends.
struct ScratchFolder {
  pid_t owner = ::getpid();
  fs::path dir = fs::path(::testing::TempDir()) / ("file-audio-" + std::to_string(owner));
  ~ScratchFolder() {
    if (::getpid() != owner) return;
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

fs::path scratch(const std::string& name) {
  static ScratchFolder folder;
  fs::create_directories(folder.dir);
  return folder.dir / name;
}

AudioBuffer ramp(double rate, uint32_t channels, std::size_t frames) {
  AudioBuffer b{{rate, channels}, {}};
  for (uint32_t c = 0; c < channels; ++c) {
    b.channels.emplace_back(frames);
    for (std::size_t i = 0; i < frames; ++i) b.channels[c][i] = float(int(i % 200) - 100) / 200.0f * (c ? -1.0f : 1.0f);
  }
  return b;
}

TEST(WavFile, WritesAndReadsEveryChannelAtItsRate) {
  const auto file = scratch("stereo.wav");
  const auto written = ramp(22'050, 2, 5000);
  ASSERT_TRUE(writeWavFile(file, written));
  auto read = readWavFile(file);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->format, (AudioStreamFormat{22'050, 2}));
  ASSERT_EQ(read->frames(), 5000u);
  for (uint32_t c = 0; c < 2; ++c)
    for (std::size_t i = 0; i < 5000; i += 97) EXPECT_NEAR(read->channels[c][i], written.channels[c][i], 1e-4) << c << " " << i;

  EXPECT_FALSE(writeWavFile(file, AudioBuffer{}));
  for (const std::string& bad : {std::string("RIFF"), std::string("RIFF\x04\0\0\0WAVE", 12), std::string(64, 'x')})
    EXPECT_FALSE(readWav(bad));
  EXPECT_FALSE(readWavFile(scratch("missing.wav")));
}

TEST(FileAudio, TheFileReachesTheTapInBuffersThenASecondOfSilence) {
  const auto file = scratch("voice.wav");
  ASSERT_TRUE(writeWavFile(file, ramp(16'000, 1, 10'000)));
  std::string why;
  auto system = FileAudioSystem::open(file, &why, 50);  // fifty times the audio's speed
  ASSERT_TRUE(system) << why;
  ASSERT_EQ(system->devices().size(), 1u);
  EXPECT_EQ(system->devices()[0].name, "voice.wav");
  EXPECT_EQ(system->devices()[0].inputStreams, 1u);
  EXPECT_EQ(system->defaultInput(), FileAudioSystem::deviceId);
  EXPECT_EQ(system->defaultCaptureDeviceName(), "voice.wav");

  auto engine = system->makeEngine();
  EXPECT_EQ(engine->inputFormat(), (AudioStreamFormat{16'000, 1}));
  EXPECT_EQ(engine->setInputDevice(FileAudioSystem::deviceId), AudioStatuses::ok);
  EXPECT_EQ(engine->setInputDevice(7), AudioStatuses::badObject);
  std::mutex lock;
  std::vector<std::size_t> sizes;
  std::vector<float> heard;
  engine->installTap(4096, [&](const AudioBuffer& b) {
    std::lock_guard g(lock);
    sizes.push_back(b.frames());
    heard.insert(heard.end(), b.channels[0].begin(), b.channels[0].end());
  });
  EXPECT_FALSE(system->waitFed(0ms));
  ASSERT_EQ(engine->start(), std::nullopt);
  EXPECT_TRUE(engine->isRunning());
  ASSERT_TRUE(system->waitFed(30s));
  engine->stop();
  EXPECT_FALSE(engine->isRunning());
  std::lock_guard g(lock);
  // 10,000 frames and 16,000 of silence: six full buffers and the rest.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{4096, 4096, 4096, 4096, 4096, 4096, 1424}));
  ASSERT_EQ(heard.size(), 26'000u);
  EXPECT_NEAR(heard[150], ramp(16'000, 1, 200).channels[0][150], 1e-4);
  EXPECT_EQ(heard[10'000], 0.0f);
  EXPECT_EQ(heard.back(), 0.0f);
}

TEST(FileAudio, ThePlayerCountsEachBufferPlayedBackAsItIsScheduled) {
  const auto file = scratch("short.wav");
  ASSERT_TRUE(writeWavFile(file, ramp(48'000, 1, 480)));
  auto system = FileAudioSystem::open(file, nullptr);
  ASSERT_TRUE(system);
  auto engine = system->makeEngine();
  engine->connectPlayer({24'000, 1});
  EXPECT_FALSE(engine->playerTime()) << "nothing rendered yet";
  int played = 0;
  engine->schedule(ramp(24'000, 1, 2400), [&] { ++played; });
  engine->schedule(ramp(24'000, 1, 600), [&] { ++played; });
  EXPECT_EQ(played, 2);
  ASSERT_TRUE(engine->playerTime());
  EXPECT_EQ(engine->playerTime()->sampleTime, 3000);
  EXPECT_EQ(engine->playerTime()->sampleRate, 24'000);
}

TEST(FileAudio, StopBeforeTheEndLeavesTheFileUnfed) {
  const auto file = scratch("long.wav");
  ASSERT_TRUE(writeWavFile(file, ramp(16'000, 1, 16'000 * 20)));
  auto system = FileAudioSystem::open(file, nullptr);  // at the audio's own speed: twenty seconds
  auto engine = system->makeEngine();
  engine->installTap(4096, [](const AudioBuffer&) {});
  ASSERT_EQ(engine->start(), std::nullopt);
  engine->stop();
  EXPECT_FALSE(system->waitFed(0ms));
}

}  // namespace file_audio_test
}  // namespace platform::voicetest
