// The stand-in Mac's audio hardware layer: the scene's devices, the driver's
// devices after an audio server restart, recording apps, and the audio clock
// that pulls output callbacks and plays the feed into the audio server's ring.
#include <unistd.h>

#include "SimFixture.h"
#include "platform/audio/SampleRing.h"
#include "platform/sim/SimAudio.h"

namespace platform::sim::testing {
namespace sim_audio_devices_test {

class SimAudioDevices : public SimFixture {
 protected:
  std::shared_ptr<SimAudio> audio = mac->audio();
  std::vector<std::string> notices;
  AudioListenerQueue inline_ = [](std::function<void()> job) { job(); };

  void SetUp() override {
    audio->setFeedRing(std::nullopt);
    load(R"({"audio": {"devices": [{"id": 7, "uid": "BuiltInMic", "inputs": 1}, {"id": 8, "uid": "Speakers"}],
                       "defaultInput": "BuiltInMic"}})");
  }
};

TEST_F(SimAudioDevices, SceneDevicesAndTheDriverAfterARestart) {
  auto& a = *p.audioDevices;
  EXPECT_EQ(a.deviceForUID("BuiltInMic").value, 7u);
  EXPECT_EQ(a.deviceForUID(SimAudio::feedUID).value, audioUnknownObject);
  EXPECT_EQ(a.deviceUID(7).value, "BuiltInMic");
  EXPECT_EQ(a.deviceUID(99).status, AudioStatuses::badObject);
  EXPECT_EQ(a.defaultInputDevice().value, 7u);
  EXPECT_EQ(a.setDefaultInputDevice(8), AudioStatuses::illegalOperation) << "no input streams";

  const auto listener = a.listenDeviceList(inline_, [&] { notices.push_back("list"); });
  ASSERT_TRUE(listener.ok());
  audio->restartServer(true);
  EXPECT_EQ(a.deviceForUID(SimAudio::feedUID).value, SimAudio::feedDeviceID);
  EXPECT_EQ(a.setDefaultInputDevice(SimAudio::microphoneDeviceID), 0);
  audio->restartServer(false);
  EXPECT_EQ(a.deviceForUID(SimAudio::microphoneUID).value, audioUnknownObject);
  EXPECT_EQ(a.defaultInputDevice().value, 7u) << "the input falls back when its device goes";
  EXPECT_EQ(notices, (std::vector<std::string>{"list", "list"}));
  EXPECT_EQ(a.removeListener(audioSystemObject, listener.value), 0);
  audio->restartServer(true);
  EXPECT_EQ(notices.size(), 2u);

  std::string bad = R"({"audio": {"devices": [{"id": 1, "uid": "A"}], "defaultInput": "B"}})";
  EXPECT_TRUE(mac->loadScene(boost::json::parse(bad)).has_value());
}

TEST_F(SimAudioDevices, RecordingAppsChangeRunningSomewhereOnlyAtTheEdges) {
  audio->restartServer(true);
  auto& a = *p.audioDevices;
  const auto mic = SimAudio::microphoneDeviceID;
  ASSERT_TRUE(a.listenRunningSomewhere(mic, inline_, [&] { notices.push_back(std::to_string(a.isRunningSomewhere(mic).value)); }).ok());
  EXPECT_TRUE(audio->startRecording("Voice Memos", SimAudio::microphoneUID));
  EXPECT_TRUE(audio->startRecording("FaceTime", SimAudio::microphoneUID));
  EXPECT_FALSE(audio->startRecording("Zoom", "NoSuchDevice"));
  audio->stopRecording("Voice Memos");
  audio->stopRecording("FaceTime");
  EXPECT_EQ(notices, (std::vector<std::string>{"1", "0"}));
}

TEST_F(SimAudioDevices, TheClockPullsTheCallbackAndPlaysTheFeedIntoTheRing) {
  audio->restartServer(true);
  const std::string ringName = "/vorn-test-feed-" + std::to_string(::getpid());
  auto ring = SampleRing::create(ringName, 1u << 16);
  ASSERT_TRUE(ring);
  audio->setFeedRing(ringName);
  auto& a = *p.audioDevices;
  float next = 0;
  auto proc = a.createIOProc(SimAudio::feedDeviceID, [&](std::span<AudioOutputBuffer> buffers) {
    for (auto& b : buffers)
      for (uint32_t i = 0; i < b.byteSize / 4; ++i) b.data[i] = next += 1;
  });
  ASSERT_TRUE(proc.ok());
  ASSERT_EQ(a.startIO(SimAudio::feedDeviceID, proc.value), 0);
  EXPECT_TRUE(ring->writerPresent());
  driver.runFor(1s);
  const auto heard = audio->heard(SimAudio::feedUID);
  EXPECT_EQ(heard.size(), 93u * 512u) << "512-frame buffers at 48 kHz";
  EXPECT_EQ(heard.back(), float(heard.size()));
  EXPECT_EQ(ring->written(), heard.size());
  ASSERT_EQ(a.stopIO(SimAudio::feedDeviceID, proc.value), 0);
  EXPECT_FALSE(ring->writerPresent());
  driver.runFor(1s);
  EXPECT_EQ(audio->heard(SimAudio::feedUID).size(), heard.size()) << "stopped: nothing more is pulled";
  EXPECT_EQ(a.destroyIOProc(SimAudio::feedDeviceID, proc.value), 0);
  SampleRing::remove(ringName);

  audio->failAudio("startIO", -1);
  auto again = a.createIOProc(SimAudio::feedDeviceID, [](std::span<AudioOutputBuffer>) {});
  EXPECT_EQ(a.startIO(SimAudio::feedDeviceID, again.value), -1);
}

}  // namespace sim_audio_devices_test
}  // namespace platform::sim::testing
