#pragma once
// The Mac's audio as the live voice uses it: engines with a microphone input
// (a tap of captured buffers in the device's own format) and a player (her
// voice, with its render time and a completion for each buffer played back),
// configuration-change notices, the audio devices with their ids, unique ids,
// names and transports, the default input, and the lid's state. Buffers are
// 32-bit float, one vector per channel. The microphone permission itself is
// asked through the kit's `MicPermission`; only its status is read here.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct AudioStreamFormat {
  double sampleRate = 0;
  uint32_t channels = 0;
  bool operator==(const AudioStreamFormat&) const = default;
};

struct AudioBuffer {
  AudioStreamFormat format;
  std::vector<std::vector<float>> channels;  // non-interleaved, each `frames()` long
  std::size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
};

// The player's last render time; none before it has rendered.
struct AudioPlayerTime {
  int64_t sampleTime = 0;
  double sampleRate = 0;
};

struct AudioDeviceInfo {
  uint32_t id = 0;
  std::string uid;
  std::string name;
  uint32_t transport = 0;  // four-character code ('bltn', 'usb ', 'blue', 'virt', ...)
  uint32_t inputStreams = 0;
  bool operator==(const AudioDeviceInfo&) const = default;
};

// Four-character codes of device transports.
constexpr uint32_t fourCharCode(const char (&c)[5]) {
  return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
         uint32_t(uint8_t(c[3]));
}

class AudioEngine {
 public:
  using Status = int32_t;  // 0 is success, as the audio system's own statuses
  virtual ~AudioEngine() = default;

  // ---- the input node (bus 0) ----
  virtual AudioStreamFormat inputFormat() const = 0;
  // Points the input at a device; none when the input has no audio unit, else its status.
  virtual std::optional<Status> setInputDevice(uint32_t deviceId) = 0;
  // Hands every captured buffer of about `frames` frames to `tap`, on the capture thread.
  virtual void installTap(uint32_t frames, std::function<void(const AudioBuffer&)> tap) = 0;
  virtual void removeTap() = 0;

  // ---- the engine ----
  // Attaches the player and connects it to the main mixer in `format`.
  virtual void connectPlayer(AudioStreamFormat format) = 0;
  // Prepares and starts; a failure as its text.
  virtual std::optional<std::string> start() = 0;
  virtual void stop() = 0;
  virtual bool isRunning() const = 0;
  // The engine's configuration changed (a device came or went); on the posting thread.
  virtual void onConfigurationChange(std::function<void()> handler) = 0;

  // ---- the player ----
  virtual void play() = 0;
  // Stops the player at once: every scheduled buffer is dropped without its completion.
  virtual void stopPlayer() = 0;
  virtual void schedule(AudioBuffer buffer, std::function<void()> playedBack) = 0;
  virtual std::optional<AudioPlayerTime> playerTime() const = 0;
};

class AudioSystem {
 public:
  virtual ~AudioSystem() = default;
  virtual std::shared_ptr<AudioEngine> makeEngine() = 0;
  // Every device, in the system's order, with its input stream count.
  virtual std::vector<AudioDeviceInfo> devices() const = 0;
  // None when there is no default input or the query fails.
  virtual std::optional<uint32_t> defaultInput() const = 0;
  // The lid of a MacBook is closed.
  virtual bool lidClosed() const = 0;
  // The microphone authorization status as the system numbers it, for the log.
  virtual int32_t microphoneAuthorization() const = 0;
  // The name of the default audio capture device, if any.
  virtual std::optional<std::string> defaultCaptureDeviceName() const = 0;
};

}  // namespace platform
