#pragma once
// A WAV file as the input device's stand-in, for running the dictation and
// voice paths without a microphone: one device (the file), whose engines
// hand the file's samples to the tap in buffers of the requested frames on a
// thread of their own, paced at the audio's own speed (or faster, by a
// factor), and then a second of silence so a recogniser hears the speech
// end. The player plays nothing: each scheduled buffer counts as played back
// as it is scheduled.
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/AudioEngine.h"

namespace platform {

class FileAudioSystem : public AudioSystem, public std::enable_shared_from_this<FileAudioSystem> {
 public:
  static constexpr uint32_t deviceId = 1;
  // None, with `why` set, when the file is not a WAV file of 16-bit PCM or 32-bit float.
  // `speed` 1 feeds in real time, 4 four times as fast.
  static std::shared_ptr<FileAudioSystem> open(const std::filesystem::path& file, std::string* why, double speed = 1);

  std::shared_ptr<AudioEngine> makeEngine() override;
  std::vector<AudioDeviceInfo> devices() const override;
  std::optional<uint32_t> defaultInput() const override { return deviceId; }
  bool lidClosed() const override { return false; }
  int32_t microphoneAuthorization() const override { return 3; }
  std::optional<std::string> defaultCaptureDeviceName() const override;

  const AudioBuffer& samples() const { return samples_; }
  double speed() const { return speed_; }
  // Blocks until an engine of this system has handed over the whole file
  // (its silence too), or the deadline passes; true when it has.
  bool waitFed(std::chrono::milliseconds deadline) const;

 private:
  friend class FileAudioEngine;
  FileAudioSystem() = default;
  void markFed();

  std::filesystem::path file_;
  AudioBuffer samples_;
  double speed_ = 1;
  mutable std::mutex lock_;
  mutable std::condition_variable fedChanged_;
  bool fed_ = false;
};

}  // namespace platform
