#include "platform/audio/FileAudioEngine.h"

#include <algorithm>
#include <atomic>
#include <functional>

#include "platform/AudioDevices.h"
#include "platform/speech/WavFile.h"

namespace platform {

class FileAudioEngine : public AudioEngine {
 public:
  explicit FileAudioEngine(std::shared_ptr<FileAudioSystem> system) : system_(std::move(system)) {}
  ~FileAudioEngine() override { stop(); }

  AudioStreamFormat inputFormat() const override { return system_->samples_.format; }
  std::optional<Status> setInputDevice(uint32_t deviceId) override {
    return deviceId == FileAudioSystem::deviceId ? AudioStatuses::ok : AudioStatuses::badObject;
  }
  void installTap(uint32_t frames, std::function<void(const AudioBuffer&)> tap) override {
    std::lock_guard g(lock_);
    tapFrames_ = std::max<uint32_t>(frames, 1);
    tap_ = std::make_shared<std::function<void(const AudioBuffer&)>>(std::move(tap));
  }
  void removeTap() override {
    std::lock_guard g(lock_);
    tap_.reset();
  }
  void connectPlayer(AudioStreamFormat format) override {
    std::lock_guard g(lock_);
    playerRate_ = format.sampleRate;
  }
  std::optional<std::string> start() override {
    if (running_) return std::nullopt;
    running_ = true;
    quit_ = false;
    feeder_ = std::thread([this] { feed(); });
    return std::nullopt;
  }
  void stop() override {
    {
      std::lock_guard g(lock_);
      quit_ = true;
    }
    wake_.notify_all();
    if (feeder_.joinable()) feeder_.join();
    running_ = false;
  }
  bool isRunning() const override { return running_; }
  void onConfigurationChange(std::function<void()>) override {}  // a file's device never changes

  void play() override {}
  void stopPlayer() override {}
  void schedule(AudioBuffer buffer, std::function<void()> playedBack) override {
    {
      std::lock_guard g(lock_);
      playedFrames_ += int64_t(buffer.frames());
      rendered_ = true;
    }
    if (playedBack) playedBack();
  }
  std::optional<AudioPlayerTime> playerTime() const override {
    std::lock_guard g(lock_);
    if (!rendered_) return std::nullopt;
    return AudioPlayerTime{playedFrames_, playerRate_};
  }

 private:
  void feed() {
    const auto& all = system_->samples_;
    const double rate = all.format.sampleRate;
    const std::size_t total = all.frames() + std::size_t(rate);  // a second of silence after the file
    const auto began = std::chrono::steady_clock::now();
    std::size_t at = 0;
    while (at < total) {
      std::shared_ptr<std::function<void(const AudioBuffer&)>> tap;
      uint32_t frames = 0;
      {
        std::unique_lock g(lock_);
        // Paced: the buffer is handed over when its audio would have been heard.
        const auto due = began + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(double(at) / rate / system_->speed_));
        if (wake_.wait_until(g, due, [&] { return quit_; })) return;
        tap = tap_;
        frames = tapFrames_;
      }
      const std::size_t n = std::min<std::size_t>(frames, total - at);
      if (tap && *tap) {
        AudioBuffer b{all.format, std::vector<std::vector<float>>(all.channels.size(), std::vector<float>(n, 0.0f))};
        for (std::size_t c = 0; c < all.channels.size(); ++c)
          for (std::size_t i = 0; i < n && at + i < all.frames(); ++i) b.channels[c][i] = all.channels[c][at + i];
        (*tap)(b);
      }
      at += n;
    }
    system_->markFed();
  }

  std::shared_ptr<FileAudioSystem> system_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool quit_ = false;
  std::atomic<bool> running_{false};
  std::thread feeder_;
  uint32_t tapFrames_ = 4096;
  std::shared_ptr<std::function<void(const AudioBuffer&)>> tap_;
  double playerRate_ = 48'000;
  int64_t playedFrames_ = 0;
  bool rendered_ = false;
};

std::shared_ptr<FileAudioSystem> FileAudioSystem::open(const std::filesystem::path& file, std::string* why,
                                                       double speed) {
  auto samples = readWavFile(file);
  if (!samples || samples->frames() == 0) {
    if (why) *why = "Not a WAV file of 16-bit PCM or 32-bit float samples: " + file.string();
    return nullptr;
  }
  std::shared_ptr<FileAudioSystem> system(new FileAudioSystem);
  system->file_ = file;
  system->samples_ = std::move(*samples);
  system->speed_ = speed > 0 ? speed : 1;
  return system;
}

std::shared_ptr<AudioEngine> FileAudioSystem::makeEngine() {
  return std::make_shared<FileAudioEngine>(shared_from_this());
}

std::vector<AudioDeviceInfo> FileAudioSystem::devices() const {
  return {{deviceId, "file:" + file_.string(), file_.filename().string(), fourCharCode("virt"), 1}};
}

std::optional<std::string> FileAudioSystem::defaultCaptureDeviceName() const { return file_.filename().string(); }

bool FileAudioSystem::waitFed(std::chrono::milliseconds deadline) const {
  std::unique_lock g(lock_);
  return fedChanged_.wait_for(g, deadline, [&] { return fed_; });
}

void FileAudioSystem::markFed() {
  {
    std::lock_guard g(lock_);
    fed_ = true;
  }
  fedChanged_.notify_all();
}

}  // namespace platform
