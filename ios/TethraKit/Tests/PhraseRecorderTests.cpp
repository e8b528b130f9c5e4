#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <future>
#include <thread>

#include "CorvaneCore/ThreadPriority.h"

#include "CorvaneCore/Async.h"
#include "TethraKit/Client/MirrorClientTabState.h"
#include "TethraKit/Voice/PhraseRecorder.h"
#include "TethraKit/Voice/VoiceSession.h"
#include "platform/UserDefaults.h"
#include "platform/sim/SimAudio.h"

using namespace tethra;

namespace phrasetest {

// A permission the test answers when it says.
class LaterPermission : public MicPermission {
 public:
  void request(std::function<void(bool)> answer) override { pending = std::move(answer); }
  std::function<void(bool)> pending;
};

// A transcriber whose words the test gives.
class WordsTranscriber : public VoiceSession {
 public:
  TextSnapshots& partials() override { return snapshots; }
  std::optional<VoiceSessionError> attach(platform::AudioEngine&, Level) override { return std::nullopt; }
  std::variant<Feeder, VoiceSessionError> feeder(platform::AudioStreamFormat) override {
    return Feeder([this](const platform::AudioBuffer&) { ++fed; });
  }
  void finish(std::function<void(std::string)>) override {}
  void cancel() override { cancelled = true; }
  TextSnapshots snapshots;
  std::atomic<int> fed{0};
  bool cancelled = false;
};

class PhraseRecorderTest : public ::testing::Test {
 public:
  void SetUp() override {
    corvane::HostClock::useVirtualTime();
    driver = std::make_unique<corvane::VirtualTimeDriver>(main);
    sim = platform::sim::SimAudio::make(main);
    sim->setDevices({{1, "builtin", "MacBook Microphone", platform::fourCharCode("bltn"), 1}});
    sim->setDefaultInput(1);
    sim->setInputFormat({24'000, 1});
    permission = MicPermission::fixed(true);
  }
  void TearDown() override {
    recorder.reset();
    driver->runUntilIdle();
    driver.reset();
    corvane::HostClock::useRealTime();
  }
  void make(bool transcribes = true, bool ownDefaults = true) {
    PhraseRecorder::Services s;
    s.audio = sim;
    if (ownDefaults) s.defaults = platform::makeMemoryDefaults();
    s.permission = permission;
    s.makeTranscriber = [this, transcribes](std::function<void(std::shared_ptr<VoiceSession>)> done) {
      if (!transcribes) return done(nullptr);
      transcriber = std::make_shared<WordsTranscriber>();
      done(transcriber);
    };
    s.log = [this](std::string_view l) { lines.emplace_back(l); };
    recorder = PhraseRecorder::make(main, s);
    recorder->onEnd = [this](PhraseResult r) { ends.push_back(std::move(r)); };
    recorder->onWords = [this](const std::string& w) { words.push_back(w); };
    recorder->onLevel = [this](float l) { levels.push_back(l); };
  }
  // `seconds` of a loud tone (or silence) into the microphone, handed over at once.
  void speak(double seconds, float amplitude = 0.5f) {
    std::vector<float> mono(std::size_t(seconds * 24'000));
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = amplitude * float(std::sin(double(i) * 0.07));
    sim->queueCapture(mono);
    sim->pumpCapture();
    driver->poll();
  }
  bool engineRuns() const {
    for (const auto& e : sim->engines())
      if (e->isRunning()) return true;
    return false;
  }

  boost::asio::io_context main;
  std::unique_ptr<corvane::VirtualTimeDriver> driver;
  std::shared_ptr<platform::sim::SimAudio> sim;
  std::shared_ptr<MicPermission> permission;
  std::shared_ptr<PhraseRecorder> recorder;
  std::shared_ptr<WordsTranscriber> transcriber;
  std::vector<PhraseResult> ends;
  std::vector<std::string> words, lines;
  std::vector<float> levels;
};

TEST_F(PhraseRecorderTest, RefusedMicrophoneFailsWithoutCapture) {
  permission = MicPermission::fixed(false);
  make();
  recorder->start();
  driver->poll();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0], PhraseResult::failed("Allow the microphone in Settings to record your voice."));
  EXPECT_FALSE(engineRuns());
  EXPECT_TRUE(sim->engines().empty());
}

// Without a store of its own a take records from the microphone the host's settings chose, as the
// live conversation does: they write it into the assistant application's own domain.
TEST_F(PhraseRecorderTest, WithoutItsOwnStoreTheTakeUsesTheMicrophoneTheHostsSettingsChose) {
  const auto home = ::testing::TempDir() + "phrase-mic-home";
  std::filesystem::create_directories(home);
  const char* oldHome = ::getenv("HOME");
  const std::string saved = oldHome ? oldHome : "";
  ::setenv("HOME", home.c_str(), 1);
  sim->setDevices({{1, "builtin", "MacBook Microphone", platform::fourCharCode("bltn"), 1},
                   {2, "usb-mic", "USB Mic", platform::fourCharCode("usb "), 1}});
  platform::openFileDefaults(platform::defaultsFolder(), "com.qorm.vorn.host.rodazi")
      ->set("rodazi.micDevice", corvane::StoredValue(std::string("usb-mic")));
  make(true, false);
  recorder->start();
  driver->poll();
  EXPECT_TRUE(std::count(lines.begin(), lines.end(), "voz ao vivo · microfone USB Mic (escolhido em Settings)"))
      << ::testing::PrintToString(lines);
  recorder->finish();
  ::setenv("HOME", saved.c_str(), 1);
}

TEST_F(PhraseRecorderTest, NoMicrophoneFailsWithItsText) {
  sim->setDevices({});
  make();
  recorder->start();
  driver->poll();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].kind, PhraseResult::Kind::failed);
  EXPECT_EQ(ends[0].text, VoiceError{VoiceError::Kind::noMicrophone}.description());
}

TEST_F(PhraseRecorderTest, FinishByHandReportsTheWholeLengthOnce) {
  make();
  recorder->start();
  driver->poll();
  ASSERT_TRUE(engineRuns());
  speak(0.5, 0.0f);  // leading silence counts by hand
  speak(1.0);
  EXPECT_TRUE(ends.empty());
  EXPECT_FALSE(levels.empty());
  recorder->finish();
  recorder->finish();
  ASSERT_EQ(ends.size(), 1u);
  ASSERT_EQ(ends[0].kind, PhraseResult::Kind::phrase);
  EXPECT_EQ(ends[0].spoken, double(ends[0].samples.size()) / 24'000);
  EXPECT_NEAR(ends[0].spoken, 1.5, 0.05);
  driver->runUntilIdle();
  EXPECT_FALSE(engineRuns());
  EXPECT_TRUE(transcriber->cancelled);
  EXPECT_EQ(ends.size(), 1u);
}

TEST_F(PhraseRecorderTest, FinishBeforeAnySampleHearsNothing) {
  make();
  recorder->start();
  driver->poll();
  recorder->finish();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0], PhraseResult::nothingHeard());
}

TEST_F(PhraseRecorderTest, WordsGoOnUntilTheCapWhileHolding) {
  make();
  recorder->start();
  driver->poll();
  ASSERT_TRUE(transcriber);
  transcriber->snapshots.yield("Open my");
  driver->poll();
  EXPECT_EQ(words, (std::vector<std::string>{"Open my"}));
  recorder->holdForWords();
  speak(2.0);
  speak(3.0, 0.0f);  // a long pause does not end a held take
  EXPECT_TRUE(ends.empty());
  EXPECT_GT(transcriber->fed.load(), 0);
  speak(8.0);
  ASSERT_EQ(ends.size(), 1u);
  ASSERT_EQ(ends[0].kind, PhraseResult::Kind::phrase);
  EXPECT_GE(ends[0].spoken, 12.0);
  EXPECT_LT(ends[0].spoken, 12.0 + 4096.0 / 24'000 + 1e-9);  // at most one chunk past the cap
  EXPECT_EQ(ends[0].spoken, double(ends[0].samples.size()) / 24'000);
  // Words after the end are not reported.
  transcriber->snapshots.yield("Open my latest");
  driver->poll();
  EXPECT_EQ(words.size(), 1u);
}

TEST_F(PhraseRecorderTest, WithoutTranscriberTheTakeEndsOnThePause) {
  make(false);
  recorder->start();
  driver->poll();
  EXPECT_EQ(lines.back(), "voz · cadastro · sem reconhecimento no aparelho · avança pela pausa");
  speak(0.5, 0.0f);
  speak(1.5);
  speak(1.5, 0.0f);
  ASSERT_EQ(ends.size(), 1u);
  ASSERT_EQ(ends[0].kind, PhraseResult::Kind::phrase);
  // The endpoint's speech length, not the take's.
  EXPECT_NEAR(ends[0].spoken, 1.5, 0.3);
  EXPECT_GT(double(ends[0].samples.size()) / 24'000, 2.5);
  EXPECT_TRUE(words.empty());
  // The endpoint ended it: a finish by hand afterwards reports nothing, and the microphone is let go.
  recorder->finish();
  speak(1.0);
  driver->runUntilIdle();
  EXPECT_EQ(ends.size(), 1u);
  EXPECT_FALSE(engineRuns());
}

TEST_F(PhraseRecorderTest, StopBeforeTheAnswerStaysSilent) {
  auto later = std::make_shared<LaterPermission>();
  permission = later;
  make();
  recorder->start();
  recorder->stop();
  ASSERT_TRUE(later->pending);
  later->pending(true);
  driver->runUntilIdle();
  EXPECT_TRUE(ends.empty());
  EXPECT_TRUE(sim->engines().empty());
  recorder->finish();
  EXPECT_TRUE(ends.empty());
}

// On real time: a stopped take lets its engine go in a task of utility priority, off the main strand,
// and the recorder's end, racing it, stops nothing twice.
TEST(PhraseRecorderOnRealTime, TheEngineStopsOffTheMainStrandAtUtilityPriority) {
  boost::asio::io_context main;
  auto sim = platform::sim::SimAudio::make(main);
  sim->setDevices({{1, "builtin", "MacBook Microphone", platform::fourCharCode("bltn"), 1}});
  sim->setDefaultInput(1);
  sim->setInputFormat({24'000, 1});
  PhraseRecorder::Services s;
  s.audio = sim;
  s.defaults = platform::makeMemoryDefaults();
  s.permission = MicPermission::fixed(true);
  s.makeTranscriber = [](std::function<void(std::shared_ptr<VoiceSession>)> done) { done(nullptr); };
  s.log = [](std::string_view) {};
  auto recorder = PhraseRecorder::make(main, s);
  auto work = boost::asio::make_work_guard(main);
  std::thread::id mainThread;
  std::thread runner([&] {
    mainThread = std::this_thread::get_id();
    main.run();
  });
  auto onMain = [&](std::function<void()> fn) {
    std::promise<void> done;
    boost::asio::post(main, [&] {
      fn();
      done.set_value();
    });
    done.get_future().wait();
  };
  auto engine = [&]() -> std::shared_ptr<platform::sim::SimAudioEngine> {
    std::shared_ptr<platform::sim::SimAudioEngine> e;
    onMain([&] { e = sim->engines().empty() ? nullptr : sim->engines().back(); });
    return e;
  };
  onMain([&] { recorder->start(); });
  std::shared_ptr<platform::sim::SimAudioEngine> running;
  for (int i = 0; i < 2000 && !(running = engine(), running && running->isRunning()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(running && running->isRunning());
  onMain([&] { recorder->stop(); });
  for (int i = 0; i < 2000 && running->isRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto stopped = running->lastStop();
  ASSERT_TRUE(stopped);
  EXPECT_NE(stopped->thread, mainThread);
  EXPECT_EQ(stopped->nice, corvane::ThreadPriority::niceFor(corvane::QueuePriority::utility));
  onMain([&] { recorder.reset(); });
  EXPECT_EQ(running->lastStop()->thread, stopped->thread) << "the recorder's end stopped the engine again";
  work.reset();
  runner.join();
}

}  // namespace phrasetest
