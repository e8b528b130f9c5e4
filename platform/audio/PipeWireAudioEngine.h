#pragma once
// The audio of a Linux device through PipeWire: the registry's audio nodes
// as the devices (sources have an input stream), the session manager's
// default source as the default input, and engines with a capture stream
// (32-bit float mono at 48 kHz, handed to the tap in buffers of the requested
// frames) and a playback stream for the player's scheduled buffers. Both
// streams run on the engine's own PipeWire thread, where the tap and the
// played-back completions are called. A device chosen for the input that is
// a sink is captured from its monitor (what plays to it). An audio node
// coming or going, or the daemon going away, stops the engine and is told to
// its observer on a thread of the engine's own, from which the observer may
// start it again. Where no daemon answers, `start()` fails with `noDaemon`
// and the device lists are empty.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/AudioEngine.h"

namespace platform {

class PipeWireAudioSystem : public AudioSystem, public std::enable_shared_from_this<PipeWireAudioSystem> {
 public:
  static constexpr const char* noDaemon =
      "No PipeWire daemon answers: the microphone and the speaker are unavailable.";
  static constexpr double captureRate = 48'000;

  static std::shared_ptr<PipeWireAudioSystem> make();

  // None when a daemon answers; else why not.
  std::optional<std::string> reachable() const;

  std::shared_ptr<AudioEngine> makeEngine() override;
  std::vector<AudioDeviceInfo> devices() const override;
  std::optional<uint32_t> defaultInput() const override;
  // The laptop's lid as the kernel's ACPI button driver reports it; open where there is none.
  bool lidClosed() const override;
  // A Linux desktop asks no permission of its own: authorized, as the system numbers it.
  int32_t microphoneAuthorization() const override { return 3; }
  std::optional<std::string> defaultCaptureDeviceName() const override;

  // An audio node of the registry as the engines address it.
  struct Node {
    AudioDeviceInfo info;
    std::string mediaClass;
    bool sink() const { return mediaClass.find("Sink") != std::string::npos; }
  };
  struct Snapshot {
    std::vector<Node> nodes;
    std::optional<std::string> defaultSource;  // its node name
    std::optional<std::string> failure;
  };
  // The registry as it is now (a short connection of its own).
  Snapshot snapshot() const;

 private:
  PipeWireAudioSystem() = default;
};

}  // namespace platform
