#pragma once
// The stand-in Mac's audio: its devices, default input and lid, and engines
// whose microphone plays a script (samples, or PCM and WAV files) into the
// tap when asked, and whose player consumes her voice in virtual time,
// reporting each buffer as played back when the clock passes its end.
// Starts can be made to fail, device choices refused, configuration changes
// posted; every engine call is journaled for tests.
//
// The same model is the audio hardware layer (AudioDevices, SimAudioDevices.cpp):
// the scene's devices (scene key "audio": "devices" with "id", "uid", "name",
// "transport" and "inputs", and "defaultInput" by UID), the virtual
// microphone driver's feed and microphone devices once the driver is
// installed and the audio server restarted, apps that start and stop
// recording from a device (its running-somewhere property), and an audio
// clock that, while an output callback runs, pulls it in 512-frame buffers at
// 48 kHz on the host clock and keeps what it pulled, what Mac apps would
// hear. The feed device's samples also go to the stand-in audio server's
// feed ring when one is open (see setFeedRing).
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "platform/AudioDevices.h"
#include "platform/AudioEngine.h"

namespace boost::asio {
class io_context;
}
namespace boost::json {
class object;
}

namespace platform::sim {

class SimAudioEngine;

class SimAudio : public AudioSystem, public AudioDevices, public std::enable_shared_from_this<SimAudio> {
 public:
  // Completions of played buffers run on `ctx` at their virtual time.
  static std::shared_ptr<SimAudio> make(boost::asio::io_context& ctx);

  std::shared_ptr<AudioEngine> makeEngine() override;
  std::vector<AudioDeviceInfo> devices() const override;
  std::optional<uint32_t> defaultInput() const override;
  bool lidClosed() const override;
  int32_t microphoneAuthorization() const override;
  std::optional<std::string> defaultCaptureDeviceName() const override;

  // ---- the scene ----
  void setDevices(std::vector<AudioDeviceInfo> devices);
  void setDefaultInput(std::optional<uint32_t> id);
  void setLidClosed(bool closed);
  void setMicrophoneAuthorization(int32_t status);
  // The microphone's format on every engine's input (48 kHz mono at first).
  void setInputFormat(AudioStreamFormat format);
  // The player's output rate, which its render time counts in (48 kHz at first).
  void setPlayerRate(double rate);

  // ---- the microphone script ----
  // Samples at the input format's rate, the same on every channel.
  void queueCapture(const std::vector<float>& mono);
  // A WAV file (16-bit PCM or 32-bit float, its first channel) or raw 16-bit
  // little-endian PCM (any other name); false when it does not read.
  bool queueCaptureFile(const std::filesystem::path& file);
  // Hands the queued samples to every running engine's tap in buffers of its
  // tap size (a last shorter buffer too); returns the buffers handed over.
  int pumpCapture();

  // ---- failures and changes ----
  void failNextStart(std::string why);
  // The next device choices answer `status`; none: no audio unit on the input.
  void answerDeviceChoice(std::optional<int32_t> status);
  // Stops the engine and tells its observer its configuration changed, as the system would.
  void postConfigurationChange(const std::shared_ptr<AudioEngine>& engine);
  std::vector<std::shared_ptr<SimAudioEngine>> engines() const;

  std::vector<std::string> journal() const;

  // ===== AudioDevices =====
  AudioReply<AudioObjectID> deviceForUID(const std::string& uid) override;
  AudioReply<std::string> deviceUID(AudioObjectID device) override;
  AudioReply<AudioObjectID> defaultInputDevice() override;
  AudioStatus setDefaultInputDevice(AudioObjectID device) override;
  AudioReply<uint32_t> isRunningSomewhere(AudioObjectID device) override;
  AudioReply<AudioListenerID> listenRunningSomewhere(AudioObjectID device, AudioListenerQueue queue,
                                                     std::function<void()> changed) override;
  AudioReply<AudioListenerID> listenDeviceList(AudioListenerQueue queue, std::function<void()> changed) override;
  AudioStatus removeListener(AudioObjectID object, AudioListenerID listener) override;
  AudioReply<AudioIOProcID> createIOProc(AudioObjectID device, AudioOutputProc proc) override;
  AudioStatus destroyIOProc(AudioObjectID device, AudioIOProcID proc) override;
  AudioStatus startIO(AudioObjectID device, AudioIOProcID proc) override;
  AudioStatus stopIO(AudioObjectID device, AudioIOProcID proc) override;

  static constexpr const char* feedUID = "com.qorm.vorn.host.audio.feed";
  static constexpr const char* microphoneUID = "com.qorm.vorn.host.audio.microphone";
  static constexpr AudioObjectID feedDeviceID = 0x5746;        // the driver's two devices
  static constexpr AudioObjectID microphoneDeviceID = 0x574D;
  static constexpr uint32_t clockFrames = 512;
  static constexpr double clockRate = 48'000;

  // The scene's "audio" object (absent: the devices stay as they are).
  std::optional<std::string> load(const boost::json::object* scene);
  // The audio server restarts: the driver's devices are published exactly
  // when `driverInstalled`, and listeners of the device list are told.
  void restartServer(bool driverInstalled);
  bool driverPublished() const;
  // An app starts or stops recording from the device with that UID; false when no such device.
  bool startRecording(const std::string& app, const std::string& uid);
  void stopRecording(const std::string& app);
  // What the audio clock pulled from each device's output callbacks, in order.
  std::vector<float> heard(const std::string& uid) const;
  void clearHeard();
  // The next calls of the operation answer `status` ("deviceForUID",
  // "defaultInput", "setDefaultInput", "createIOProc", "startIO",
  // "listenRunning", "listenDeviceList"); 0 clears it.
  void failAudio(const std::string& operation, AudioStatus status);
  // The shared-memory ring the feed device's samples are appended to (none: no
  // ring); by default the stand-in audio server's own feed ring, used while it exists.
  void setFeedRing(std::optional<std::string> name);

 private:
  explicit SimAudio(boost::asio::io_context& ctx) : ctx_(ctx) {}
  friend class SimAudioEngine;
  void note(std::string line);

  boost::asio::io_context& ctx_;
  mutable std::mutex mutex_;
  std::vector<AudioDeviceInfo> devices_;
  std::optional<uint32_t> defaultInput_;
  bool lidClosed_ = false;
  int32_t authorization_ = 3;  // authorized
  AudioStreamFormat inputFormat_{48'000, 1};
  double playerRate_ = 48'000;
  std::deque<float> capture_;
  std::optional<std::string> startFailure_;
  std::optional<int32_t> deviceChoice_ = 0;
  std::vector<std::weak_ptr<SimAudioEngine>> engines_;
  std::vector<std::string> journal_;

  // ---- the hardware layer (SimAudioDevices.cpp) ----
  struct Listener {
    AudioObjectID object = 0;
    AudioListenerQueue queue;
    std::function<void()> changed;
  };
  struct IOProc {
    AudioObjectID device = 0;
    std::shared_ptr<AudioOutputProc> proc;
    bool running = false;
  };
  struct Clock;
  std::optional<AudioDeviceInfo> deviceLocked(AudioObjectID id) const;
  uint32_t runningLocked(AudioObjectID id) const;
  std::vector<std::function<void()>> listenersLocked(AudioObjectID object) const;
  AudioStatus faultLocked(const std::string& operation) const;
  void tick(uint64_t run);
  void scheduleTick(uint64_t run);

  std::map<std::string, std::string> recorders_;  // app -> device UID
  std::map<AudioListenerID, Listener> listeners_;
  std::map<AudioIOProcID, IOProc> procs_;
  std::map<std::string, AudioStatus> audioFaults_;
  std::map<std::string, std::vector<float>> heard_;
  uint64_t nextListener_ = 1;
  uint64_t nextProc_ = 1;
  bool driverPublished_ = false;
  std::shared_ptr<Clock> clock_;
  std::optional<std::string> feedRing_;
  bool feedRingChosen_ = false;
};

class SimAudioEngine : public AudioEngine, public std::enable_shared_from_this<SimAudioEngine> {
 public:
  explicit SimAudioEngine(std::shared_ptr<SimAudio> system, int index) : system_(std::move(system)), index_(index) {}

  AudioStreamFormat inputFormat() const override;
  std::optional<Status> setInputDevice(uint32_t deviceId) override;
  void installTap(uint32_t frames, std::function<void(const AudioBuffer&)> tap) override;
  void removeTap() override;
  void connectPlayer(AudioStreamFormat format) override;
  std::optional<std::string> start() override;
  void stop() override;
  bool isRunning() const override;
  void onConfigurationChange(std::function<void()> handler) override;
  void play() override;
  void stopPlayer() override;
  void schedule(AudioBuffer buffer, std::function<void()> playedBack) override;
  std::optional<AudioPlayerTime> playerTime() const override;

  // Stops running, as when a device vanished; a later start may succeed.
  void halt();
  int index() const { return index_; }
  std::optional<uint32_t> inputDevice() const;
  std::size_t scheduledBuffers() const;
  // The thread that last stopped the engine and the nice value it held then, if it was stopped.
  struct StoppedBy {
    std::thread::id thread;
    int nice = 0;
  };
  std::optional<StoppedBy> lastStop() const;
  // The same for the last start that succeeded.
  std::optional<StoppedBy> lastStart() const;

 private:
  friend class SimAudio;
  struct Scheduled;
  std::shared_ptr<SimAudio> system_;
  const int index_;
  mutable std::mutex mutex_;
  bool running_ = false;
  bool playing_ = false;
  int64_t playStartNs_ = 0;  // host clock, when the player started
  double queueEndSeconds_ = 0;  // player seconds at which the scheduled audio ends
  uint64_t playerEpoch_ = 0;
  std::size_t pending_ = 0;
  uint32_t tapFrames_ = 0;
  std::function<void(const AudioBuffer&)> tap_;
  std::function<void()> configurationChanged_;
  std::optional<uint32_t> inputDevice_;
  std::optional<AudioStreamFormat> playerFormat_;
  std::optional<StoppedBy> lastStop_;
  std::optional<StoppedBy> lastStart_;
};

}  // namespace platform::sim
