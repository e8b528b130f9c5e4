// The kit's dictation and spoken replies with the real engines of a Linux
// device: tethra's dictation path over a WAV file as the microphone's
// stand-in hands over what PocketSphinx heard of eSpeak NG's speech, the
// roads where the engines cannot run (no US English model, no PipeWire
// daemon) end in the owner's sentences, and a reply is rendered by eSpeak in
// a voice of its own language.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <boost/asio/io_context.hpp>
#include <unicode/locid.h>

#include "DictateCommand.h"
#include "TethraKit/Voice/Speaker.h"
#include "TethraKit/Settings/KitDefaults.h"
#include "TethraKit/Voice/KitPlatform.h"
#include "TethraKit/Voice/VoiceInput.h"
#include "TethraKit/Voice/VoiceValues.h"
#include "platform/UserDefaults.h"
#include "platform/audio/FileAudioEngine.h"
#include "platform/audio/PipeWireAudioEngine.h"
#include "platform/speech/ESpeakSynthesizer.h"
#include "platform/speech/PocketSphinxTranscriber.h"
#include "platform/speech/WavFile.h"
#include "platform/tests/voice/VoiceTestKit.h"

using namespace tethra;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace realspeechtest {

class RealSpeech : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VORN_VIEWER_LOG", (::testing::TempDir() + "real-speech-viewer.log").c_str(), 0);
    KitDefaults::install(platform::makeMemoryDefaults());
    dir = fs::path(::testing::TempDir()) / ("real-speech-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    KitSpeech::install({});
    KitDefaults::install(nullptr);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path spokenFile(const std::string& sentence) {
    auto samples = platform::ESpeakSynthesizer::render({sentence, platform::voicetest::clearVoice()});
    EXPECT_TRUE(samples);
    if (!samples) return {};
    // A little silence first, as a person draws breath before speaking.
    samples->channels[0].insert(samples->channels[0].begin(), std::size_t(samples->format.sampleRate * 0.3), 0.0f);
    auto file = dir / "said.wav";
    EXPECT_TRUE(platform::writeWavFile(file, *samples));
    return file;
  }
  fs::path dir;
};

TEST_F(RealSpeech, DictationOverAWavFileHandsOverTheRecognisedText) {
  const std::string sentence = "open the browser and show my notes";
  std::string why;
  // At the audio's own speed, as a microphone would hear it.
  auto file = platform::FileAudioSystem::open(spokenFile(sentence), &why);
  ASSERT_TRUE(file) << why;
  auto audio = KitPlatform::installRealVoice(file);
  EXPECT_EQ(audio, file);
  ASSERT_TRUE(VoiceInput::isSupported());
  EXPECT_EQ(VoiceInput::preferredLocale(), "en-US");
  auto result = cli::dictate(audio, [&] { return file->waitFed(0ms); }, 120s);
  ASSERT_FALSE(result.failure) << *result.failure;
  EXPECT_LE(platform::voicetest::wordErrorRate(sentence, result.text), 0.3) << "heard: " << result.text;
  EXPECT_FALSE(result.heard.empty()) << "the words showed while they were spoken";
}

TEST_F(RealSpeech, WithoutTheUsEnglishModelDictationSaysTheDeviceOffersNoFormat) {
  std::string why;
  auto file = platform::FileAudioSystem::open(spokenFile("read my mail"), &why, 4);
  ASSERT_TRUE(file) << why;
  KitSpeech::install({std::make_shared<platform::PocketSphinxTranscription>("/nonexistent/model"), nullptr, {}});
  auto result = cli::dictate(file, [&] { return file->waitFed(0ms); }, 60s);
  EXPECT_EQ(result.failure, VoiceError{VoiceError::Kind::noAudioFormat}.description());
}

TEST_F(RealSpeech, WithoutAPipeWireDaemonDictationFailsWithTheEnginesText) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string restore = saved ? saved : "";
  // An empty runtime folder: no daemon answers there.
  fs::create_directories(dir / "run");
  ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
  auto audio = KitPlatform::installRealVoice();
  auto result = cli::dictate(audio, {}, 10s);
  EXPECT_EQ(result.failure, platform::PipeWireAudioSystem::noDaemon);
  EXPECT_EQ(result.text, "");
  if (saved) ::setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(RealSpeech, FileInputRefusesWhatIsNotAWavFile) {
  std::ofstream(dir / "notes.txt") << "not audio";
  std::string why;
  EXPECT_FALSE(platform::FileAudioSystem::open(dir / "notes.txt", &why));
  EXPECT_NE(why.find("Not a WAV file"), std::string::npos) << why;
  EXPECT_FALSE(platform::FileAudioSystem::open(dir / "missing.wav", &why));
}

// Forwards to eSpeak and keeps what it was asked to say.
class KeptUtterances : public platform::SpeechSynthesizer {
 public:
  explicit KeptUtterances(std::shared_ptr<platform::SpeechSynthesizer> real) : real_(std::move(real)) {}
  std::optional<platform::SpeechVoice> voice(const std::string& tag) const override { return real_->voice(tag); }
  void speak(const platform::SpeechUtterance& u) override {
    kept.push_back(u);
    real_->speak(u);
  }
  bool isSpeaking() const override { return real_->isSpeaking(); }
  void stopSpeakingImmediately() override { real_->stopSpeakingImmediately(); }
  std::vector<platform::SpeechUtterance> kept;

 private:
  std::shared_ptr<platform::SpeechSynthesizer> real_;
};

TEST_F(RealSpeech, AReplyIsRenderedInAVoiceOfItsOwnLanguage) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale before = icu::Locale::getDefault();
  icu::Locale::setDefault(icu::Locale("en_US"), status);
  boost::asio::io_context main;
  std::atomic<std::size_t> frames{0};
  auto voices = std::make_shared<KeptUtterances>(
      platform::ESpeakSynthesizer::make([&](platform::AudioBuffer b) { frames += b.frames(); }));
  auto speaker = SynthesizerSpeaker::make(main, voices);
  speaker->say("  Guten Morgen! Wie geht es dir? Das Wetter ist heute schön und die Sonne scheint.  ");
  EXPECT_TRUE(speaker->isSpeaking());
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (speaker->isSpeaking() && std::chrono::steady_clock::now() < end) main.run_for(50ms);
  EXPECT_FALSE(speaker->isSpeaking()) << "silent once eSpeak has rendered it all";
  ASSERT_EQ(voices->kept.size(), 1u);
  ASSERT_TRUE(voices->kept[0].voice);
  EXPECT_EQ(voices->kept[0].voice->language, "de");
  EXPECT_EQ(voices->kept[0].text.front(), 'G') << "trimmed";
  EXPECT_GT(frames.load(), std::size_t(platform::ESpeakSynthesizer::sampleRate()) * 2) << "seconds of speech";
  icu::Locale::setDefault(before, status);
}

}  // namespace realspeechtest
