#pragma once
// The stand-in Mac's audio: its devices, default input and lid, and engines
// whose microphone plays a script (samples, or PCM and WAV files) into the
// tap when asked, and whose player consumes her voice in virtual time,
// reporting each buffer as played back when the clock passes its end.
// Starts can be made to fail, device choices refused, configuration changes
// posted; every engine call is journaled for tests.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/AudioEngine.h"

namespace boost::asio {
class io_context;
}

namespace platform::sim {

class SimAudioEngine;

class SimAudio : public AudioSystem, public std::enable_shared_from_this<SimAudio> {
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
};

}  // namespace platform::sim
