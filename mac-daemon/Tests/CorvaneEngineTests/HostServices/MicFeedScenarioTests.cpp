// A device's microphone as the Mac's microphone, through the engine on the
// stand-in Mac in virtual time: asking, acting, what Mac apps hear, take-overs,
// the background, the input given back or kept, and the repair after a crash.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/json/parse.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

#include "../Sessions/SessionFixture.h"
#include "CorvaneEngine/Engine/EngineMic.h"
#include "CorvaneEngine/HostServices/MicCoordinator.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "platform/UserDefaults.h"
#include "platform/sim/SimAudio.h"
#include "platform/sim/SimMac.h"

namespace corvane::test {
namespace mic_feed_scenario {

using std::chrono::milliseconds;
using std::chrono::seconds;
using platform::sim::SimAudio;

constexpr const char* builtIn = "BuiltInMicrophoneDevice";
constexpr const char* usb = "USBHeadsetMic";

class MicFeedScenario : public SessionTest {
 protected:
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  std::shared_ptr<MicCoordinator> mic;

  void SetUp() override {
    auto audio = mac->audio();
    audio->setFeedRing(std::nullopt);
    ASSERT_EQ(audio->load(&sceneAudio()), std::nullopt);
    audio->restartServer(true);
    mic = MicCoordinator::make(ctx, audio, defaults);
    Engine::Collaborators c;
    c.server = channel;
    c.sleepAssertions = assertions;
    c.platform = mac->platform();
    c.microphone.mic = mic;
    engine = Engine::make(ctx, testConfig(), std::move(c));
    engine->callbacks().onLog = [this](const std::string& l) { lines.push_back(l); };
    driver->poll();
    connect(1, "iPhone A", std::nullopt, std::string("dev-A"));
    connect(2, "iPad B", std::nullopt, std::string("dev-B"));
    holdTab(1, 11);
    holdTab(2, 12);
  }

  static const boost::json::object& sceneAudio() {
    static const boost::json::object scene = boost::json::parse(R"({
      "devices": [{"id": 50, "uid": "BuiltInMicrophoneDevice", "name": "MacBook Microphone", "inputs": 1},
                  {"id": 51, "uid": "USBHeadsetMic", "name": "Headset", "transport": "usb ", "inputs": 1},
                  {"id": 60, "uid": "BuiltInSpeakerDevice", "name": "MacBook Speakers"}],
      "defaultInput": "BuiltInMicrophoneDevice"})").as_object();
    return scene;
  }

  void holdTab(ViewerId viewer, int64_t tab) {
    engine->component<WindowTabs>()->ownership.with([&](TabOwnership<ViewerId>& o) { o.claim(tab, viewer); });
  }
  // The viewer takes the seat and types: input that needs the driver's seat.
  void act(ViewerId viewer) {
    core().activeViewer.set(viewer);
    say(viewer, ClientMessage{client::Key{}});
    driver->runFor(milliseconds(50));
  }
  std::vector<bool> liveTo(ViewerId viewer) const {
    std::vector<bool> out;
    for (const auto& m : of(viewer, "mic")) out.push_back(m.at("live").as_bool());
    return out;
  }
  std::optional<std::string> defaultInput() {
    auto& audio = *mac->audio();
    const auto id = audio.defaultInputDevice();
    return id.value ? std::optional(audio.deviceUID(id.value).value) : std::nullopt;
  }
  std::vector<std::string> micLines() const {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.rfind("microfone do aparelho", 0) == 0) out.push_back(l);
    return out;
  }
  static std::vector<uint8_t> pcm(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> out;
    for (int16_t s : samples) {
      out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) & 0xFF));
      out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    return out;
  }
};

TEST_F(MicFeedScenario, AskingThenActingFeedsTheMacAndItsAppsHearTheDevice) {
  std::vector<int16_t> sine(9600);
  for (std::size_t i = 0; i < sine.size(); ++i)
    sine[i] = static_cast<int16_t>(12000 + std::lround(9000 * std::sin(2 * M_PI * 440.0 * double(i) / 48000.0)));

  say(1, ClientMessage{client::MicEnabled{true}});
  engine->core().hooks.micData(1, pcm({5, 6, 7}));  // asked but never acted: not buffered
  driver->runFor(seconds(1));
  EXPECT_TRUE(mac->audio()->heard(SimAudio::feedUID).empty()) << "asking alone never starts the feed";

  act(1);
  EXPECT_EQ(mic->live(), ViewerId{1});
  EXPECT_EQ(defaultInput(), SimAudio::microphoneUID);
  EXPECT_EQ(micLines(), (std::vector<std::string>{"microfone do aparelho · iPhone A pediu",
                                                  std::string("microfone do aparelho · pronto · entrada ") + builtIn +
                                                      " → Wendrel"}));
  EXPECT_TRUE(liveTo(1).empty()) << "told nothing until a Mac app records";

  ASSERT_TRUE(mac->audio()->startRecording("Voice Memos", SimAudio::microphoneUID));
  driver->runFor(milliseconds(20));
  EXPECT_EQ(liveTo(1), std::vector<bool>{true});

  // 10 ms frames at the network's pace; the audio clock pulls 512-frame buffers.
  for (std::size_t at = 0; at < sine.size(); at += 480) {
    std::vector<int16_t> frame(sine.begin() + std::ptrdiff_t(at), sine.begin() + std::ptrdiff_t(at + 480));
    engine->core().hooks.micData(1, pcm(frame));
    driver->runFor(milliseconds(10));
  }
  driver->runFor(milliseconds(100));
  const auto heard = mac->audio()->heard(SimAudio::feedUID);
  const auto first = std::find_if(heard.begin(), heard.end(), [](float f) { return f != 0.0f; });
  ASSERT_NE(first, heard.end());
  // Playback began once 40 ms had built up, then every sample came out as sent.
  EXPECT_GE(first - heard.begin(), 1920 - 512);
  ASSERT_GE(heard.end() - first, std::ptrdiff_t(sine.size()));
  for (std::size_t i = 0; i < sine.size(); ++i)
    ASSERT_EQ(first[std::ptrdiff_t(i)], static_cast<float>(sine[i] / 32767.0)) << i;

  mac->audio()->stopRecording("Voice Memos");
  driver->runFor(milliseconds(20));
  EXPECT_EQ(liveTo(1), (std::vector<bool>{true, false})) << "the feed keeps running";
  EXPECT_TRUE(mic->live());
}

TEST_F(MicFeedScenario, TakeOverBackgroundAndTheInputGivenBackOrKept) {
  say(1, ClientMessage{client::MicEnabled{true}});
  act(1);
  ASSERT_EQ(mic->live(), ViewerId{1});
  engine->core().hooks.micData(1, pcm(std::vector<int16_t>(96000, 100)));

  // B asks and acts: A is stopped first, then B is started.
  say(2, ClientMessage{client::MicEnabled{true}});
  lines.clear();
  act(2);
  EXPECT_EQ(mic->live(), ViewerId{2});
  EXPECT_EQ(liveTo(1), std::vector<bool>{false});
  ASSERT_EQ(micLines().size(), 2u);
  EXPECT_EQ(micLines()[0], std::string("microfone do aparelho · desligado · 2.0 s recebidos · 0 falta(s) · ") +
                               "94080 amostra(s) descartada(s) · entrada devolvida a " + builtIn);
  EXPECT_EQ(micLines()[1], std::string("microfone do aparelho · pronto · entrada ") + builtIn + " → Wendrel");

  // B's app goes to the background: its feed stops, its wish stays.
  lines.clear();
  say(2, ClientMessage{client::Presence{false}});
  driver->runFor(milliseconds(50));
  EXPECT_EQ(mic->live(), std::nullopt);
  EXPECT_EQ(liveTo(2), std::vector<bool>{false});
  EXPECT_EQ(defaultInput(), builtIn);
  act(2);
  EXPECT_EQ(mic->live(), std::nullopt) << "an app in the background has no use for the microphone";
  say(2, ClientMessage{client::Presence{true}});
  act(2);
  EXPECT_EQ(mic->live(), ViewerId{2}) << "the wish stayed";

  // The owner picks another input meanwhile; B's last tab goes: the choice is kept.
  ASSERT_EQ(mac->audio()->setDefaultInputDevice(51), 0);
  lines.clear();
  engine->component<WindowTabs>()->ownership.with([](TabOwnership<ViewerId>& o) { o.forget(2); });
  engine->component<WindowTabs>()->broadcastSnapshot();
  driver->runFor(milliseconds(50));
  EXPECT_EQ(mic->live(), std::nullopt);
  ASSERT_EQ(micLines().size(), 1u);
  EXPECT_NE(micLines()[0].find("· entrada mantida"), std::string::npos) << micLines()[0];
  EXPECT_EQ(defaultInput(), usb);
  EXPECT_EQ(defaults->object(MicFeed::previousInputKey), std::nullopt);

  // A leaves while wanting: nothing to stop, its wish is gone.
  engine->viewerGone(1);
  EXPECT_FALSE(mic->policy().read([](const MicCoordinator::Policy& p) { return p.wanting.contains(1); }));
}

TEST_F(MicFeedScenario, AgentSwitchMissingDriverAndAStartOverTheMicrophone) {
  connectAgent(9);
  say(9, ClientMessage{client::MicEnabled{true}});
  EXPECT_FALSE(mic->policy().read([](const MicCoordinator::Policy& p) { return p.wanting.contains(9); }));

  // Already the default input: nothing is remembered.
  ASSERT_EQ(mac->audio()->setDefaultInputDevice(SimAudio::microphoneDeviceID), 0);
  say(1, ClientMessage{client::MicEnabled{true}});
  act(1);
  EXPECT_EQ(micLines().back(), "microfone do aparelho · pronto · entrada já era Wendrel");
  EXPECT_EQ(defaults->object(MicFeed::previousInputKey), std::nullopt);
  say(1, ClientMessage{client::MicEnabled{false}});
  driver->runFor(milliseconds(50));
  EXPECT_EQ(liveTo(1), std::vector<bool>{false});

  // The driver goes away: the start fails, the device is told and its wish forgotten.
  mac->audio()->restartServer(false);
  say(1, ClientMessage{client::MicEnabled{true}});
  act(1);
  EXPECT_EQ(micLines().back(), "microfone do aparelho · não ligou: o driver WendrelAudio não está instalado");
  EXPECT_EQ(liveTo(1), (std::vector<bool>{false, false}));
  EXPECT_FALSE(mic->policy().read([](const MicCoordinator::Policy& p) { return p.wanting.contains(1); }));

  // An audio call that fails: the step and the status.
  mac->audio()->restartServer(true);
  mac->audio()->failAudio("setDefaultInput", -50);
  say(1, ClientMessage{client::MicEnabled{true}});
  act(1);
  EXPECT_EQ(micLines().back(), "microfone do aparelho · não ligou: trocar a entrada padrão falhou (-50)");
  EXPECT_TRUE(mac->audio()->journal().back().rfind("io stop", 0) == 0) << "the stream is stopped again";
}

// Each audio call that can fail while the feed starts names its step and status,
// the device is told no and its wish forgotten, and nothing stays running or switched.
TEST_F(MicFeedScenario, EveryFailedStartStepIsNamedAndUndone) {
  struct Case {
    const char* operation;
    platform::AudioStatus status;
    const char* line;
  };
  const Case cases[] = {
      {"createIOProc", -1, "microfone do aparelho · não ligou: criar o IOProc falhou (-1)"},
      {"startIO", -10875, "microfone do aparelho · não ligou: iniciar a alimentação falhou (-10875)"},
      // The watch's own status is not passed on: the start names the generic one.
      {"listenRunning", -50, "microfone do aparelho · não ligou: vigiar quem grava falhou (2003329396)"},
  };
  std::size_t told = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    mac->audio()->failAudio(c.operation, c.status);
    say(1, ClientMessage{client::MicEnabled{true}});
    act(1);
    mac->audio()->failAudio(c.operation, 0);
    EXPECT_EQ(micLines().back(), c.line);
    EXPECT_EQ(liveTo(1).size(), ++told);
    EXPECT_FALSE(liveTo(1).back());
    EXPECT_EQ(mic->live(), std::nullopt);
    EXPECT_FALSE(mic->policy().read([](const MicCoordinator::Policy& p) { return p.wanting.contains(1); }));
    EXPECT_EQ(defaultInput(), builtIn);
    EXPECT_EQ(defaults->object(MicFeed::previousInputKey), std::nullopt);
  }
  // Nothing was left registered: a start that works plays into the feed again.
  say(1, ClientMessage{client::MicEnabled{true}});
  act(1);
  EXPECT_EQ(micLines().back(), std::string("microfone do aparelho · pronto · entrada ") + builtIn + " → Wendrel");
}

// The default input cannot be read: the start goes on remembering none, the
// stop gives nothing back; the device's "off" and the last app stopping are logged.
TEST_F(MicFeedScenario, AnUnreadableDefaultInputIsRememberedAsNone) {
  say(1, ClientMessage{client::MicEnabled{true}});
  mac->audio()->failAudio("defaultInput", -1);
  act(1);
  EXPECT_EQ(micLines().back(), "microfone do aparelho · pronto · entrada nenhuma → Wendrel");
  EXPECT_EQ(defaults->object(MicFeed::previousInputKey), std::nullopt);

  ASSERT_TRUE(mac->audio()->startRecording("Voice Memos", SimAudio::microphoneUID));
  driver->runFor(milliseconds(20));
  mac->audio()->stopRecording("Voice Memos");
  driver->runFor(milliseconds(20));
  EXPECT_EQ(micLines().back(), "microfone do aparelho · ninguém mais grava no Mac · aparelho fecha o microfone");
  EXPECT_EQ(liveTo(1), (std::vector<bool>{true, false}));

  say(1, ClientMessage{client::MicEnabled{false}});
  driver->runFor(milliseconds(50));
  mac->audio()->failAudio("defaultInput", 0);
  const auto mine = micLines();
  ASSERT_GE(mine.size(), 2u);
  EXPECT_EQ(mine[mine.size() - 2], "microfone do aparelho · iPhone A dispensou");
  EXPECT_EQ(mine.back(), "microfone do aparelho · desligado · 0.0 s recebidos · 0 falta(s) · "
                         "0 amostra(s) descartada(s) · entrada mantida");
  EXPECT_EQ(defaultInput(), SimAudio::microphoneUID) << "nothing known to give back";
}

TEST_F(MicFeedScenario, AStoppedHostGivesTheInputBackAndARestartedOneRepairsALeftover) {
  say(1, ClientMessage{client::MicEnabled{true}});
  act(1);
  ASSERT_EQ(defaultInput(), SimAudio::microphoneUID);
  engine->stop();
  EXPECT_EQ(micLines().back(), std::string("microfone do aparelho · host parando · entrada devolvida a ") + builtIn);
  EXPECT_EQ(defaultInput(), builtIn);

  // A crash left the virtual microphone as the default input.
  ASSERT_EQ(mac->audio()->setDefaultInputDevice(SimAudio::microphoneDeviceID), 0);
  defaults->set(MicFeed::previousInputKey, StoredValue(std::string(usb)));
  auto next = MicCoordinator::make(ctx, mac->audio(), defaults);
  std::vector<std::string> repaired;
  next->connect([](ViewerId, bool) {}, [&](const std::string& l) { repaired.push_back(l); });
  driver->runFor(milliseconds(10));
  EXPECT_EQ(repaired, std::vector<std::string>{std::string("microfone do aparelho · entrada devolvida a ") + usb +
                                               " (sobra de uma sessão anterior)"});
  EXPECT_EQ(defaultInput(), usb);
}

TEST_F(MicFeedScenario, UseForTheMicrophoneNeedsATabAndTheAppInFront) {
  auto* uses = engine->component<EngineMic>();
  ASSERT_NE(uses, nullptr);
  connect(3, "iPad C", std::nullopt, std::string("dev-C"));
  EXPECT_FALSE(uses->micHasUse(3));
  EXPECT_TRUE(uses->micHasUse(1));
  say(1, ClientMessage{client::Presence{false}});
  EXPECT_FALSE(uses->micHasUse(1));
  EXPECT_TRUE(uses->micHasUse(2));

  EXPECT_TRUE(uses->isFirstAnswer("q-0"));
  EXPECT_FALSE(uses->isFirstAnswer("q-0"));
  for (int i = 1; i <= 64; ++i) EXPECT_TRUE(uses->isFirstAnswer("q-" + std::to_string(i)));
  EXPECT_TRUE(uses->isFirstAnswer("q-0")) << "only the 64 newest are remembered";

  uses->noteVoiceHolder(1);
  uses->noteVoiceHolder(2);
  EXPECT_TRUE(logged("voz · a conversa passou de iPhone A para iPad B"));
  ASSERT_EQ(of(1, "voice_moved").size(), 1u);
  EXPECT_EQ(textOf(of(1, "voice_moved")[0], "device"), "iPad B");
  uses->noteVoiceHolder(2);
  EXPECT_TRUE(of(2, "voice_moved").empty());
}

}  // namespace mic_feed_scenario
}  // namespace corvane::test

namespace corvane::test {

// In real time the coordinator's queue is a thread of its own, and a shutdown
// waits there: a start still waiting for its microphone device (here one that
// never comes: the feed device alone is listed) has ended, given up after its
// 2 s, when the shutdown returns, and nothing of it runs on afterwards.
TEST(MicCoordinatorQueue, AShutdownWaitsForAStartUnderWay) {
  boost::asio::io_context ctx;
  auto guard = boost::asio::make_work_guard(ctx);
  std::thread runner([&] { ctx.run(); });
  auto mac = platform::sim::SimMac::withDefaultScene(ctx);
  auto audio = mac->audio();
  audio->setFeedRing(std::nullopt);
  const auto scene = boost::json::parse(R"({
      "devices": [{"id": 50, "uid": "BuiltInMicrophoneDevice", "name": "MacBook Microphone", "inputs": 1}],
      "defaultInput": "BuiltInMicrophoneDevice"})").as_object();
  ASSERT_EQ(audio->load(&scene), std::nullopt);
  audio->setDevices({{50, "BuiltInMicrophoneDevice", "MacBook Microphone", 0, 1},
                     {platform::sim::SimAudio::feedDeviceID, platform::sim::SimAudio::feedUID, "Wendrel Feed", 0, 0}});
  audio->setDefaultInput(50);
  auto mic = MicCoordinator::make(ctx, audio, platform::makeMemoryDefaults());
  std::mutex m;
  std::vector<std::string> lines;
  mic->connect([](ViewerId, bool) {}, [&](const std::string& l) {
    std::lock_guard lock(m);
    lines.push_back(l);
  });
  mic->asked(1, true, "iPhone A");
  mic->acted(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the start is waiting for its device
  mic->shutdown();
  {
    std::lock_guard lock(m);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.rfind("microfone do aparelho · não ligou", 0) == 0;
    })) << "the start under way ended before the shutdown returned";
  }
  guard.reset();
  ctx.stop();
  runner.join();
}

}  // namespace corvane::test
