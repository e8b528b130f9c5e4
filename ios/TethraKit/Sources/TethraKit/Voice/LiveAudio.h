#pragma once
// The audio side of a live voice session: the microphone captured and
// converted to the realtime wire format (16-bit mono at 24,000 a second)
// with its level, her voice played as it arrives with a record of how much
// has been heard, stopped at once on request; and which of the Mac's
// microphones to use, with the closed-lid rule. Capture and playback
// callbacks come on audio threads; the owner moves them to its main strand.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AudioEngine.h"

namespace platform {
class UserDefaults;
}
struct SwrContext;

namespace tethra {

class MicPermission;

// A libswresample converter from planar float audio of `from` to `toRate` and
// `toChannels`, as planar floats or interleaved 16-bit samples; none when it
// cannot be set up. Freed with swr_free.
SwrContext* makeResampler(platform::AudioStreamFormat from, double toRate, uint32_t toChannels, bool toFloat);

struct VoiceError {
  enum class Kind { noAudioFormat, noMicrophone };
  Kind kind = Kind::noMicrophone;
  std::string description() const;
  friend bool operator==(const VoiceError&, const VoiceError&) = default;
};

struct MacAudioDevice {
  uint32_t id = 0;
  std::string uid;
  std::string name;
  uint32_t transport = 0;
  bool isBuiltIn() const { return transport == platform::fourCharCode("bltn"); }
  friend bool operator==(const MacAudioDevice&, const MacAudioDevice&) = default;
};

namespace MacAudioInput {
inline constexpr std::string_view choiceKey = "rodazi.micDevice";
inline constexpr std::string_view automatic = "auto";
// Where the owner's choice is kept: the assistant application's own domain, which the host's
// settings write (as they write the speech language), opened afresh so their latest write is read.
std::shared_ptr<platform::UserDefaults> choiceDefaults();

struct Choice {
  std::optional<MacAudioDevice> device;
  std::string why;
  friend bool operator==(const Choice&, const Choice&) = default;
};

// The devices with input streams whose uid and name read, in the system's order.
std::vector<MacAudioDevice> inputs(const platform::AudioSystem& audio);
std::optional<uint32_t> defaultInput(const platform::AudioSystem& audio);
bool lidClosed(const platform::AudioSystem& audio);
// The owner's choice if attached; else the default, except a built-in one under a closed lid.
Choice choose(const std::optional<std::string>& chosenUID, const std::vector<MacAudioDevice>& devices,
              std::optional<uint32_t> defaultID, bool lidClosed);
// The Mac's own permission to record, as its audio system numbers it (0 not asked, 1 restricted,
// 2 denied, 3 authorized): only an authorized microphone is recorded. The assistant's app asks this
// one, not its client's, which stands for a device's microphone sent to the Mac.
inline constexpr int32_t authorized = 3;
std::shared_ptr<MicPermission> recordingPermission(std::shared_ptr<platform::AudioSystem> audio);
}  // namespace MacAudioInput

class LiveAudio : public std::enable_shared_from_this<LiveAudio> {
 public:
  static constexpr double wireRate = 24'000;
  static constexpr uint32_t tapFrames = 4096;

  using Capture = std::function<void(std::vector<uint8_t> pcm16, float level)>;
  using Sidecar = std::function<void(const platform::AudioBuffer&)>;
  struct Interrupted {
    std::string itemId;
    int64_t contentIndex = 0;
    int64_t playedMs = 0;
    friend bool operator==(const Interrupted&, const Interrupted&) = default;
  };
  struct LevelMark {
    int64_t end = 0;  // run offset at which the buffer ends
    float level = 0;
  };
  struct Heard {
    float level = 0;
    std::size_t passed = 0;
    friend bool operator==(const Heard&, const Heard&) = default;
  };
  // Everything counted in frames at 24,000 a second.
  struct Playback {
    int64_t queued = 0;
    int64_t runStart = 0;
    int64_t runFrames = 0;
    std::optional<std::string> itemId;
    int64_t contentIndex = 0;
    int64_t itemStart = 0;
    int64_t itemFrames = 0;
    std::vector<LevelMark> levels;
  };
  // A start that failed: a `VoiceError` or the audio system's own text.
  struct StartFailure {
    std::optional<VoiceError> voiceError;
    std::string text;
  };

  // `defaults` holds the owner's microphone choice; the domain the host's settings write when none.
  static std::shared_ptr<LiveAudio> make(std::shared_ptr<platform::AudioSystem> audio,
                                         std::shared_ptr<platform::UserDefaults> defaults);
  ~LiveAudio();

  std::optional<StartFailure> start(Capture capture);
  void stop();
  // Schedules one chunk of her voice; its level, 0 when nothing could be played.
  float play(std::span<const uint8_t> pcm16, const std::string& itemId, int64_t contentIndex);
  double remainingPlayback() const;
  std::optional<Interrupted> interrupt();
  static Heard heard(int64_t position, const std::vector<LevelMark>& levels);
  // Her voice's position in the current run (frames), for the level follower.
  int64_t heardPosition() const;
  Playback playback() const;
  // Her level at the play head; the level marks already passed are dropped.
  float levelAtPlayHead();
  bool engineRunning() const { return engine_ && engine_->isRunning(); }

  bool muted() const;
  void setMuted(bool on);
  void setSidecar(Sidecar sidecar);
  std::optional<platform::AudioStreamFormat> inputFormat() const { return inputFormat_; }
  bool echoCancelled = false;
  std::function<void()> onDrained;
  std::function<void()> onInterrupted;
  std::function<void(std::string_view)> onLog;

  // Converts one captured buffer to wire bytes and hands it on (the tap's work).
  void captured(const platform::AudioBuffer& buffer);

 private:
  LiveAudio(std::shared_ptr<platform::AudioSystem> audio, std::shared_ptr<platform::UserDefaults> defaults);
  int64_t playerTime() const;
  void chooseMicrophone();
  void engineChanged();
  void hearingChanged();
  void log(std::string_view line) const;
  struct Pump;

  std::shared_ptr<platform::AudioSystem> audio_;
  std::shared_ptr<platform::UserDefaults> defaults_;
  std::shared_ptr<platform::AudioEngine> engine_;   // plays her voice
  std::shared_ptr<platform::AudioEngine> hearing_;  // captures the microphone
  mutable std::mutex playbackLock_;
  Playback playback_;
  mutable std::mutex stateLock_;
  bool muted_ = false;
  Sidecar sidecar_;
  std::optional<platform::AudioStreamFormat> inputFormat_;
  std::shared_ptr<Pump> pump_;
  Capture capture_;
};

}  // namespace tethra
