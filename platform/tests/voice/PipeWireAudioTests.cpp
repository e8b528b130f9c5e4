// The PipeWire audio engine against a daemon of the test's own: pipewire and
// wireplumber (with a session bus) on a private runtime folder, with a null sink and a virtual
// source made for the test. eSpeak's speech played to the sink comes back
// through the engine's tap from the sink's monitor; the registry's nodes are
// the devices; without a daemon the engine fails with a clear text.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "VoiceTestKit.h"
#include "platform/audio/PipeWireAudioEngine.h"
#include "platform/audio/PipeWireSystemSound.h"

namespace platform::voicetest {
namespace pipewire_audio_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The daemons of one test, on a runtime folder of their own; this process is pointed at it too.
class PrivateDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vorn-pipewire-" + std::to_string(getpid()));
    fs::remove_all(root_);
    for (const char* d : {"run", "state", "config", "home"}) fs::create_directories(root_ / d);
    fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    saved_ = getenv("XDG_RUNTIME_DIR") ? std::optional<std::string>(getenv("XDG_RUNTIME_DIR")) : std::nullopt;
    setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    unsetenv("PIPEWIRE_RUNTIME_DIR");
    unsetenv("PIPEWIRE_REMOTE");
  }
  void TearDown() override {
    // Only the daemons this test started, by their ids.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
      kill(*it, SIGTERM);
      int status = 0;
      waitpid(*it, &status, 0);
    }
    if (saved_) setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  pid_t spawn(const std::vector<std::string>& argv) {
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
      setenv("HOME", (root_ / "home").c_str(), 1);
      // WirePlumber needs a session bus: the test's own.
      setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "bus").string()).c_str(), 1);
      const auto log = (root_ / (fs::path(argv[0]).filename().string() + ".log")).string();
      if (FILE* f = freopen(log.c_str(), "w", stderr)) (void)f;
      if (FILE* f = freopen("/dev/null", "w", stdout)) (void)f;
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    return pid;
  }

  // A session bus, pipewire and wireplumber, and the test's null sink and virtual source.
  void startDaemons() {
    children_.push_back(spawn({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + (root_ / "bus").string()}));
    ASSERT_TRUE(eventually([&] { return fs::exists(root_ / "bus"); })) << "dbus-daemon did not start";
    children_.push_back(spawn({"pipewire"}));
    ASSERT_TRUE(eventually([&] { return fs::exists(root_ / "run" / "pipewire-0"); }))
        << "pipewire did not start (the pipewire package is part of the build's packages)";
    children_.push_back(spawn({"wireplumber"}));
    auto make = [&](const std::string& props) {
      const pid_t pid = spawn({"pw-cli", "create-node", "adapter", props});
      int status = 0;
      waitpid(pid, &status, 0);
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    ASSERT_TRUE(make("{ factory.name=support.null-audio-sink node.name=vorn-test-sink node.description=\"Vorn test "
                     "sink\" media.class=Audio/Sink object.linger=true audio.position=[MONO] audio.rate=48000 }"));
    ASSERT_TRUE(make("{ factory.name=support.null-audio-sink node.name=vorn-test-source node.description=\"Vorn "
                     "test source\" media.class=Audio/Source/Virtual object.linger=true audio.position=[MONO] }"));
  }

  std::optional<AudioDeviceInfo> device(PipeWireAudioSystem& system, const std::string& uid) {
    for (const auto& d : system.devices())
      if (d.uid == uid) return d;
    return std::nullopt;
  }

  fs::path root_;
  std::optional<std::string> saved_;
  std::vector<pid_t> children_;
};

TEST_F(PrivateDaemon, WithoutADaemonStartFailsClearlyAndNoDeviceIsListed) {
  auto system = PipeWireAudioSystem::make();
  EXPECT_EQ(system->reachable(), PipeWireAudioSystem::noDaemon);
  EXPECT_TRUE(system->devices().empty());
  EXPECT_FALSE(system->defaultInput());
  EXPECT_FALSE(system->defaultCaptureDeviceName());
  auto engine = system->makeEngine();
  engine->installTap(4096, [](const AudioBuffer&) {});
  EXPECT_EQ(engine->start(), PipeWireAudioSystem::noDaemon);
  EXPECT_FALSE(engine->isRunning());
  EXPECT_FALSE(engine->playerTime());
}

TEST_F(PrivateDaemon, ListsTheNodesAndHearsWhatPlaysToTheSink) {
  startDaemons();
  auto system = PipeWireAudioSystem::make();
  ASSERT_FALSE(system->reachable());
  ASSERT_TRUE(eventually([&] { return device(*system, "vorn-test-sink") && device(*system, "vorn-test-source"); }));
  auto sink = *device(*system, "vorn-test-sink");
  auto source = *device(*system, "vorn-test-source");
  EXPECT_EQ(sink.name, "Vorn test sink");
  EXPECT_EQ(sink.inputStreams, 0u);
  EXPECT_EQ(source.inputStreams, 1u);
  EXPECT_EQ(source.transport, fourCharCode("virt"));
  EXPECT_TRUE(eventually([&] { return system->defaultInput() == source.id; })) << "the session manager's default source";
  EXPECT_EQ(system->defaultCaptureDeviceName(), "Vorn test source");

  // The sink's monitor, heard through the tap.
  auto hearing = system->makeEngine();
  EXPECT_EQ(hearing->setInputDevice(sink.id), 0);
  EXPECT_NE(hearing->setInputDevice(0xFFFFFF), 0) << "no such node";
  EXPECT_EQ(hearing->setInputDevice(sink.id), 0);
  std::mutex lock;
  double loudest = 0;
  std::size_t heardFrames = 0;
  bool wrongSize = false;
  hearing->installTap(4096, [&](const AudioBuffer& b) {
    double sum = 0;
    for (float s : b.channels[0]) sum += double(s) * s;
    std::lock_guard g(lock);
    if (b.frames() != 4096 || b.format != AudioStreamFormat{48'000, 1}) wrongSize = true;
    heardFrames += b.frames();
    loudest = std::max(loudest, std::sqrt(sum / double(b.frames())));
  });
  ASSERT_EQ(hearing->start(), std::nullopt);
  EXPECT_TRUE(hearing->isRunning());

  auto speaking = system->makeEngine();
  auto synthesizer = ESpeakSynthesizer::make(speaking);
  synthesizer->speak({"open the browser and show my notes", clearVoice()});
  EXPECT_TRUE(synthesizer->isSpeaking());
  EXPECT_TRUE(eventually([&] { return !synthesizer->isSpeaking(); })) << "every buffer was played back";
  EXPECT_FALSE(synthesizer->lastFailure());
  auto time = speaking->playerTime();
  ASSERT_TRUE(time);
  EXPECT_GT(time->sampleTime, int64_t(ESpeakSynthesizer::sampleRate())) << "more than a second rendered";
  EXPECT_TRUE(eventually([&] {
    std::lock_guard g(lock);
    return loudest > 0.01;
  })) << "the speech came back from the sink's monitor";
  {
    std::lock_guard g(lock);
    EXPECT_FALSE(wrongSize);
    EXPECT_GT(heardFrames, 0u);
  }

  // Dropped while it speaks: the player's thread may hold the last reference.
  synthesizer->speak({"this is spoken while the synthesizer goes away", std::nullopt});
  std::this_thread::sleep_for(200ms);
  synthesizer.reset();
  speaking.reset();
  hearing->stop();
}

TEST_F(PrivateDaemon, TheDaemonGoingAwayIsAConfigurationChangeAndARestartFailsClearly) {
  startDaemons();
  auto system = PipeWireAudioSystem::make();
  auto engine = system->makeEngine();
  std::mutex lock;
  int changes = 0;
  std::optional<std::string> restarted;
  // As the live voice does: the observer starts the engine again from the notice itself.
  engine->onConfigurationChange([&] {
    auto again = engine->start();
    std::lock_guard g(lock);
    ++changes;
    restarted = again;
  });
  engine->installTap(1024, [](const AudioBuffer&) {});
  ASSERT_EQ(engine->start(), std::nullopt);
  kill(children_[1], SIGTERM);  // pipewire
  EXPECT_TRUE(eventually([&] {
    std::lock_guard g(lock);
    return changes > 0;
  }));
  engine->onConfigurationChange(nullptr);
  std::lock_guard g(lock);
  EXPECT_EQ(restarted, PipeWireAudioSystem::noDaemon) << "the daemon is gone";
  EXPECT_FALSE(engine->isRunning());
}

// The capture streams' system sound: what plays to the default output comes back in 2 interleaved
// channels at 48 kHz, and only while the capture is active; without a daemon there is none, with
// the reason.
TEST_F(PrivateDaemon, TheSystemSoundIsWhatPlaysToTheDefaultOutput) {
  std::string why;
  EXPECT_FALSE(PipeWireSystemSound::make([](std::vector<float>) {}, &why));
  EXPECT_EQ(why, PipeWireSystemSound::noDaemon);

  startDaemons();
  auto system = PipeWireAudioSystem::make();
  ASSERT_TRUE(eventually([&] { return device(*system, "vorn-test-sink").has_value(); }));
  std::mutex lock;
  double loudest = 0;
  std::size_t values = 0;
  bool odd = false;
  auto sound = PipeWireSystemSound::make(
      [&](std::vector<float> samples) {
        double sum = 0;
        for (float s : samples) sum += double(s) * s;
        std::lock_guard g(lock);
        odd = odd || samples.size() % PipeWireSystemSound::channels != 0;
        values += samples.size();
        if (!samples.empty()) loudest = std::max(loudest, std::sqrt(sum / double(samples.size())));
      },
      &why);
  ASSERT_TRUE(sound) << why;
  // Nothing is handed over before the capture is active.
  std::this_thread::sleep_for(300ms);
  {
    std::lock_guard g(lock);
    EXPECT_EQ(values, 0u);
  }
  sound->setActive(true);

  auto speaking = system->makeEngine();
  auto synthesizer = ESpeakSynthesizer::make(speaking);
  synthesizer->speak({"the system sound of the desktop", clearVoice()});
  EXPECT_TRUE(eventually([&] {
    std::lock_guard g(lock);
    return loudest > 0.01;
  })) << "the speech played to the default output came back";
  EXPECT_TRUE(eventually([&] { return !synthesizer->isSpeaking(); }));
  std::lock_guard g(lock);
  EXPECT_FALSE(odd) << "whole frames of two channels";
  EXPECT_GT(values, 0u);
}

}  // namespace pipewire_audio_test
}  // namespace platform::voicetest
