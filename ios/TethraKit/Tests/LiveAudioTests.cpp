#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <cmath>
#include <fstream>
#include <numbers>

#include "CorvaneCore/Async.h"
#include "TethraKit/Voice/LiveAudio.h"
#include "VoiceTestKit.h"
#include "platform/UserDefaults.h"
#include "platform/sim/SimAudio.h"

using namespace tethra;
using platform::fourCharCode;

namespace {

MacAudioDevice device(uint32_t id, const char (&transport)[5], std::string name = "") {
  return {id, "uid-" + std::to_string(id), name.empty() ? "mic " + std::to_string(id) : name, fourCharCode(transport)};
}

std::vector<float> sine(std::size_t frames, double rate, float amplitude = 0.5f) {
  std::vector<float> out(frames);
  for (std::size_t i = 0; i < frames; ++i) out[i] = amplitude * float(std::sin(2 * std::numbers::pi * 440 * double(i) / rate));
  return out;
}

}  // namespace

TEST(MacAudioInput, Choose) {
  auto builtIn = device(1, "bltn", "MacBook Microphone");
  auto usb = device(2, "usb ");
  auto bluetooth = device(3, "blue");
  auto phone = device(4, "ccwd");
  auto virt = device(5, "virt");
  using C = MacAudioInput::Choice;
  struct Case {
    const char* name;
    std::optional<std::string> chosen;
    std::vector<MacAudioDevice> devices;
    std::optional<uint32_t> defaultID;
    bool lid;
    C choice;
  } cases[] = {
      {"the owner's choice", "uid-3", {builtIn, usb, bluetooth}, 1, false, {bluetooth, "escolhido em Settings"}},
      {"a choice no longer attached falls back", "uid-9", {builtIn, usb}, 1, false, {builtIn, "padrão do macOS"}},
      {"auto is no choice", "auto", {builtIn, usb}, 2, false, {usb, "padrão do macOS"}},
      {"no default device", std::nullopt, {builtIn, usb}, std::nullopt, false, {std::nullopt, "padrão do macOS"}},
      {"an unknown default device", std::nullopt, {builtIn}, 42, false, {std::nullopt, "padrão do macOS"}},
      {"closed lid prefers USB whatever the order", std::nullopt, {builtIn, bluetooth, usb}, 1, true,
       {usb, "tampa fechada: o microfone do MacBook não ouve"}},
      {"closed lid without USB takes the first other", std::nullopt, {builtIn, virt, bluetooth}, 1, true,
       {bluetooth, "tampa fechada: o microfone do MacBook não ouve"}},
      {"closed lid with only a phone keeps the built-in one", std::nullopt, {builtIn, phone, virt}, 1, true,
       {builtIn, "tampa fechada, sem outro microfone"}},
      {"closed lid with a USB default", std::nullopt, {builtIn, usb}, 2, true, {usb, "padrão do macOS"}},
      {"a choice wins under a closed lid", "uid-1", {builtIn, usb}, 1, true, {builtIn, "escolhido em Settings"}},
  };
  for (const auto& c : cases) EXPECT_EQ(MacAudioInput::choose(c.chosen, c.devices, c.defaultID, c.lid), c.choice) << c.name;
}

TEST(MacAudioInput, InputsFromTheSystem) {
  boost::asio::io_context ctx;
  auto sim = platform::sim::SimAudio::make(ctx);
  sim->setDevices({{1, "in", "Mic", fourCharCode("bltn"), 1},
                   {2, "out", "Speakers", fourCharCode("bltn"), 0},
                   {3, "", "No uid", fourCharCode("usb "), 1},
                   {4, "x", "Unknown transport", 0, 2}});
  auto inputs = MacAudioInput::inputs(*sim);
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0], (MacAudioDevice{1, "in", "Mic", fourCharCode("bltn")}));
  EXPECT_EQ(inputs[1].transport, 0u);
  sim->setDefaultInput(0);
  EXPECT_FALSE(MacAudioInput::defaultInput(*sim));
}

struct LiveAudioTest : ::testing::Test {
  void SetUp() override {
    corvane::HostClock::useVirtualTime();
    sim = platform::sim::SimAudio::make(ctx);
    sim->setDevices({{1, "builtin", "MacBook Microphone", fourCharCode("bltn"), 1},
                     {2, "usb-mic", "USB Mic", fourCharCode("usb "), 1}});
    sim->setDefaultInput(1);
    defaults = platform::makeMemoryDefaults();
    audio = LiveAudio::make(sim, defaults);
    audio->onLog = [this](std::string_view l) { lines.emplace_back(l); };
    audio->onDrained = [this] { ++drained; };
    audio->onInterrupted = [this] { ++interrupted; };
  }
  void TearDown() override {
    audio->stop();
    corvane::HostClock::useRealTime();
  }
  void startCapturing() {
    auto failure = audio->start([this](std::vector<uint8_t> bytes, float level) {
      chunks.push_back(std::move(bytes));
      levels.push_back(level);
    });
    ASSERT_FALSE(failure) << failure->text;
  }
  std::size_t sentSamples() const {
    std::size_t n = 0;
    for (const auto& c : chunks) n += c.size() / 2;
    return n;
  }
  bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  // Half a second of her voice, 12,000 samples at 24,000 a second.
  static std::vector<uint8_t> halfSecond() { return voicetest::pcm(8000, 12'000); }

  boost::asio::io_context ctx;
  corvane::VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimAudio> sim;
  std::shared_ptr<platform::UserDefaults> defaults;
  std::shared_ptr<LiveAudio> audio;
  std::vector<std::vector<uint8_t>> chunks;
  std::vector<float> levels;
  std::vector<std::string> lines;
  int drained = 0, interrupted = 0;
};

TEST_F(LiveAudioTest, StartsOnTheChosenMicrophoneAndConvertsCapture) {
  defaults->set("rodazi.micDevice", corvane::StoredValue(std::string("usb-mic")));
  sim->setInputFormat({48'000, 2});
  startCapturing();
  EXPECT_TRUE(logged("voz ao vivo · microfone USB Mic (escolhido em Settings)"));
  EXPECT_TRUE(logged("voz ao vivo · microfone 3 · MacBook Microphone · 48000 Hz · 2 canal(is)"));
  EXPECT_EQ(audio->inputFormat(), (platform::AudioStreamFormat{48'000, 2}));
  auto engines = sim->engines();
  ASSERT_EQ(engines.size(), 2u);
  EXPECT_EQ(engines[1]->inputDevice(), 2u);

  sim->queueCapture(sine(4096 * 10, 48'000));
  EXPECT_EQ(sim->pumpCapture(), 10);
  ASSERT_EQ(chunks.size(), 10u);
  // 10 buffers of 4,096 frames at 48 kHz are 20,480 samples at 24 kHz, less what the resampler still holds.
  EXPECT_LE(sentSamples(), 20'480u);
  EXPECT_GE(sentSamples(), 20'480u - 64);
  EXPECT_NEAR(levels.back(), (20 * std::log10(0.5 / std::sqrt(2.0)) + 50) / 50, 1e-3);
  // The converted audio is the same tone, not silence.
  const auto& last = chunks.back();
  int16_t peak = 0;
  for (std::size_t i = 0; i + 1 < last.size(); i += 2) peak = std::max<int16_t>(peak, int16_t(last[i] | last[i + 1] << 8));
  EXPECT_NEAR(peak, 0.5 * 32767, 800);
}

TEST_F(LiveAudioTest, MicrophoneFailures) {
  sim->setDefaultInput(std::nullopt);
  auto failure = audio->start([](std::vector<uint8_t>, float) {});
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text, "No microphone input is available right now.");
  EXPECT_TRUE(logged("voz ao vivo · este Mac não tem microfone"));

  sim->setDefaultInput(1);
  sim->setInputFormat({0, 1});
  failure = audio->start([](std::vector<uint8_t>, float) {});
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->voiceError, VoiceError{VoiceError::Kind::noMicrophone});

  sim->setInputFormat({48'000, 1});
  sim->failNextStart("The audio engine could not start.");
  failure = audio->start([](std::vector<uint8_t>, float) {});
  ASSERT_TRUE(failure);
  EXPECT_FALSE(failure->voiceError);
  EXPECT_EQ(failure->text, "The audio engine could not start.");

  sim->answerDeviceChoice(-50);
  audio->stop();
  auto again = LiveAudio::make(sim, defaults);
  again->onLog = audio->onLog;
  ASSERT_FALSE(again->start([](std::vector<uint8_t>, float) {}));
  EXPECT_TRUE(logged("voz ao vivo · microfone MacBook Microphone (padrão do macOS) · não aplicou -50"));
  sim->answerDeviceChoice(std::nullopt);
  auto third = LiveAudio::make(sim, defaults);
  third->onLog = audio->onLog;
  ASSERT_FALSE(third->start([](std::vector<uint8_t>, float) {}));
  EXPECT_TRUE(logged("voz ao vivo · microfone do macOS (padrão do macOS)"));
  again->stop();
  third->stop();
}

TEST_F(LiveAudioTest, MutedAndWhileSheSpeaks) {
  startCapturing();
  int sidecarBuffers = 0;
  audio->setSidecar([&](const platform::AudioBuffer&) { ++sidecarBuffers; });
  audio->setMuted(true);
  sim->queueCapture(sine(4096 * 3, 48'000));
  sim->pumpCapture();
  EXPECT_TRUE(chunks.empty());
  EXPECT_EQ(sidecarBuffers, 3);
  audio->setMuted(false);

  // Her voice closes the microphone until it has played.
  audio->play(halfSecond(), "item", 0);
  driver.runFor(std::chrono::milliseconds(200));
  EXPECT_NEAR(audio->remainingPlayback(), 0.3, 1e-6);
  sim->queueCapture(sine(4096, 48'000));
  sim->pumpCapture();
  EXPECT_TRUE(chunks.empty());
  EXPECT_EQ(sidecarBuffers, 4);
  driver.runFor(std::chrono::milliseconds(300));
  EXPECT_EQ(drained, 1);
  EXPECT_EQ(audio->remainingPlayback(), 0);
  sim->queueCapture(sine(4096, 48'000));
  sim->pumpCapture();
  EXPECT_EQ(chunks.size(), 1u);

  // With echo cancellation the microphone stays open.
  audio->echoCancelled = true;
  audio->play(halfSecond(), "item2", 0);
  sim->queueCapture(sine(4096, 48'000));
  sim->pumpCapture();
  EXPECT_EQ(chunks.size(), 2u);
}

TEST_F(LiveAudioTest, PlaybackAndInterrupt) {
  startCapturing();
  EXPECT_EQ(audio->play(std::vector<uint8_t>{7}, "x", 0), 0);
  EXPECT_EQ(audio->playback().queued, 0);

  // Two chunks of one item and content index form one item of a second.
  float level = audio->play(halfSecond(), "item", 0);
  EXPECT_NEAR(level, (20 * std::log10(8000.0 / 32767) + 50) / 50, 1e-4);
  audio->play(halfSecond(), "item", 0);
  auto p = audio->playback();
  EXPECT_EQ(p.queued, 2);
  EXPECT_EQ(p.itemFrames, 24'000);
  EXPECT_EQ(p.itemStart, 0);
  driver.runFor(std::chrono::milliseconds(500));
  EXPECT_EQ(audio->heardPosition(), 12'000);
  EXPECT_EQ(LiveAudio::heard(audio->heardPosition(), audio->playback().levels).passed, 1u);
  auto cut = audio->interrupt();
  ASSERT_TRUE(cut);
  EXPECT_EQ(*cut, (LiveAudio::Interrupted{"item", 0, 500}));
  EXPECT_EQ(audio->remainingPlayback(), 0);
  driver.runFor(std::chrono::seconds(2));
  EXPECT_EQ(drained, 0);  // the dropped buffers never complete
  auto player = sim->engines()[0];
  ASSERT_TRUE(player->playerTime());
  EXPECT_GT(player->playerTime()->sampleTime, 0);
  EXPECT_FALSE(audio->interrupt());
  // Nothing was queued, yet the player starts again from its beginning.
  ASSERT_TRUE(player->playerTime());
  EXPECT_EQ(player->playerTime()->sampleTime, 0);

  // A new item after another starts where the first ended in the run.
  audio->play(halfSecond(), "a", 0);
  audio->play(halfSecond(), "b", 1);
  driver.runFor(std::chrono::milliseconds(750));
  cut = audio->interrupt();
  ASSERT_TRUE(cut);
  EXPECT_EQ(*cut, (LiveAudio::Interrupted{"b", 1, 250}));

  // Played to the end: one drain.
  audio->play(halfSecond(), "c", 0);
  driver.runFor(std::chrono::seconds(1));
  EXPECT_EQ(drained, 1);
  audio->stop();
  EXPECT_EQ(audio->remainingPlayback(), 0);
}

TEST_F(LiveAudioTest, ConfigurationChanges) {
  startCapturing();
  auto engines = sim->engines();
  audio->play(halfSecond(), "item", 0);
  sim->postConfigurationChange(engines[0]);
  EXPECT_TRUE(logged("voz ao vivo · áudio reconfigurado · motor parado · voz dela perdida"));
  EXPECT_EQ(drained, 1);
  EXPECT_EQ(audio->remainingPlayback(), 0);
  sim->postConfigurationChange(engines[0]);
  EXPECT_TRUE(logged("voz ao vivo · áudio reconfigurado · motor parado · sem voz na fila"));
  EXPECT_EQ(drained, 1);

  sim->postConfigurationChange(engines[1]);
  EXPECT_TRUE(logged("voz ao vivo · microfone reconfigurado · parado"));
  EXPECT_EQ(interrupted, 0);
  sim->failNextStart("gone");
  sim->postConfigurationChange(engines[0]);
  EXPECT_EQ(interrupted, 1);
}

TEST_F(LiveAudioTest, CaptureFromFiles) {
  startCapturing();
  auto folder = std::filesystem::path(::testing::TempDir());
  // A WAV file of 16-bit PCM, 8,192 frames at 48 kHz: two tap buffers.
  std::string wav = "RIFF....WAVEfmt ";
  auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav += char((v >> (8 * i)) & 0xFF); };
  auto put16 = [&](uint16_t v) { wav += char(v & 0xFF); wav += char(v >> 8); };
  put32(16); put16(1); put16(1); put32(48'000); put32(96'000); put16(2); put16(16);
  wav += "data";
  put32(8192 * 2);
  for (float s : sine(8192, 48'000)) put16(uint16_t(int16_t(s * 32767)));
  std::ofstream(folder / "voice.wav", std::ios::binary) << wav;
  ASSERT_TRUE(sim->queueCaptureFile(folder / "voice.wav"));
  EXPECT_EQ(sim->pumpCapture(), 2);
  EXPECT_EQ(chunks.size(), 2u);
  std::ofstream(folder / "broken.wav", std::ios::binary) << "RIFFxxxxWAVE";
  EXPECT_FALSE(sim->queueCaptureFile(folder / "broken.wav"));
  std::ofstream(folder / "raw.pcm", std::ios::binary) << std::string(4096 * 2, '\0');
  ASSERT_TRUE(sim->queueCaptureFile(folder / "raw.pcm"));
  EXPECT_EQ(sim->pumpCapture(), 1);
}

TEST(LiveAudio, HeardLevels) {
  std::vector<LiveAudio::LevelMark> marks{{100, 0.5f}, {200, 0.25f}};
  EXPECT_EQ(LiveAudio::heard(0, marks), (LiveAudio::Heard{0.5f, 0}));
  EXPECT_EQ(LiveAudio::heard(100, marks), (LiveAudio::Heard{0.25f, 1}));
  EXPECT_EQ(LiveAudio::heard(200, marks), (LiveAudio::Heard{0, 2}));
  EXPECT_EQ(LiveAudio::heard(5, {}), (LiveAudio::Heard{0, 0}));
}
