#include "platform/sim/SimAudio.h"

#include "CorvaneCore/ThreadPriority.h"

#include <boost/asio/io_context.hpp>

#include <cstring>
#include <fstream>
#include <iterator>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/HostClock.h"
#include "platform/speech/WavFile.h"

namespace platform::sim {

namespace {

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(corvane::HostClock::now().time_since_epoch()).count();
}

uint16_t le16(const std::string& b, std::size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

}  // namespace

std::shared_ptr<SimAudio> SimAudio::make(boost::asio::io_context& ctx) {
  return std::shared_ptr<SimAudio>(new SimAudio(ctx));
}

std::shared_ptr<AudioEngine> SimAudio::makeEngine() {
  std::lock_guard g(mutex_);
  auto e = std::make_shared<SimAudioEngine>(shared_from_this(), int(engines_.size()));
  engines_.push_back(e);
  return e;
}

std::vector<AudioDeviceInfo> SimAudio::devices() const {
  std::lock_guard g(mutex_);
  return devices_;
}
std::optional<uint32_t> SimAudio::defaultInput() const {
  std::lock_guard g(mutex_);
  return defaultInput_;
}
bool SimAudio::lidClosed() const {
  std::lock_guard g(mutex_);
  return lidClosed_;
}
int32_t SimAudio::microphoneAuthorization() const {
  std::lock_guard g(mutex_);
  return authorization_;
}
std::optional<std::string> SimAudio::defaultCaptureDeviceName() const {
  std::lock_guard g(mutex_);
  for (const auto& d : devices_)
    if (defaultInput_ && d.id == *defaultInput_) return d.name;
  return std::nullopt;
}

void SimAudio::setDevices(std::vector<AudioDeviceInfo> devices) {
  std::lock_guard g(mutex_);
  devices_ = std::move(devices);
}
void SimAudio::setDefaultInput(std::optional<uint32_t> id) {
  std::lock_guard g(mutex_);
  defaultInput_ = id;
}
void SimAudio::setLidClosed(bool closed) {
  std::lock_guard g(mutex_);
  lidClosed_ = closed;
}
void SimAudio::setMicrophoneAuthorization(int32_t status) {
  std::lock_guard g(mutex_);
  authorization_ = status;
}
void SimAudio::setInputFormat(AudioStreamFormat format) {
  std::lock_guard g(mutex_);
  inputFormat_ = format;
}
void SimAudio::setPlayerRate(double rate) {
  std::lock_guard g(mutex_);
  playerRate_ = rate;
}

void SimAudio::queueCapture(const std::vector<float>& mono) {
  std::lock_guard g(mutex_);
  capture_.insert(capture_.end(), mono.begin(), mono.end());
}

bool SimAudio::queueCaptureFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples;
  if (file.extension() == ".wav") {
    auto wav = readWav(bytes);
    if (!wav) return false;
    samples = std::move(wav->channels.front());
  } else {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) samples.push_back(float(int16_t(le16(bytes, i))) / 32768.0f);
  }
  queueCapture(samples);
  return true;
}

int SimAudio::pumpCapture() {
  std::vector<std::shared_ptr<SimAudioEngine>> listening;
  std::deque<float> samples;
  AudioStreamFormat format;
  {
    std::lock_guard g(mutex_);
    samples.swap(capture_);
    format = inputFormat_;
    for (const auto& w : engines_)
      if (auto e = w.lock()) listening.push_back(std::move(e));
  }
  int delivered = 0;
  for (const auto& e : listening) {
    std::function<void(const AudioBuffer&)> tap;
    uint32_t frames = 0;
    {
      std::lock_guard g(e->mutex_);
      if (!e->running_ || !e->tap_) continue;
      tap = e->tap_;
      frames = e->tapFrames_ ? e->tapFrames_ : 4096;
    }
    for (std::size_t at = 0; at < samples.size(); at += frames) {
      std::size_t n = std::min<std::size_t>(frames, samples.size() - at);
      AudioBuffer buffer{format, std::vector<std::vector<float>>(format.channels)};
      for (auto& ch : buffer.channels) ch.assign(samples.begin() + std::ptrdiff_t(at), samples.begin() + std::ptrdiff_t(at + n));
      tap(buffer);
      ++delivered;
    }
  }
  return delivered;
}

void SimAudio::failNextStart(std::string why) {
  std::lock_guard g(mutex_);
  startFailure_ = std::move(why);
}

void SimAudio::answerDeviceChoice(std::optional<int32_t> status) {
  std::lock_guard g(mutex_);
  deviceChoice_ = status;
}

void SimAudio::postConfigurationChange(const std::shared_ptr<AudioEngine>& engine) {
  auto sim = std::dynamic_pointer_cast<SimAudioEngine>(engine);
  if (!sim) return;
  std::function<void()> handler;
  {
    std::lock_guard g(sim->mutex_);
    handler = sim->configurationChanged_;
  }
  // As on the Mac, the engine has stopped itself by the time the notice comes.
  sim->halt();
  note("engine " + std::to_string(sim->index()) + " configuration changed");
  if (handler) handler();
}

std::vector<std::shared_ptr<SimAudioEngine>> SimAudio::engines() const {
  std::lock_guard g(mutex_);
  std::vector<std::shared_ptr<SimAudioEngine>> out;
  for (const auto& w : engines_)
    if (auto e = w.lock()) out.push_back(std::move(e));
  return out;
}

std::vector<std::string> SimAudio::journal() const {
  std::lock_guard g(mutex_);
  return journal_;
}

void SimAudio::note(std::string line) {
  std::lock_guard g(mutex_);
  journal_.push_back(std::move(line));
}

// ---- one engine ----

AudioStreamFormat SimAudioEngine::inputFormat() const {
  std::lock_guard g(system_->mutex_);
  return system_->inputFormat_;
}

std::optional<AudioEngine::Status> SimAudioEngine::setInputDevice(uint32_t deviceId) {
  std::optional<int32_t> answer;
  {
    std::lock_guard g(system_->mutex_);
    answer = system_->deviceChoice_;
  }
  system_->note("engine " + std::to_string(index_) + " input device " + std::to_string(deviceId));
  if (answer && *answer == 0) {
    std::lock_guard g(mutex_);
    inputDevice_ = deviceId;
  }
  return answer;
}

void SimAudioEngine::installTap(uint32_t frames, std::function<void(const AudioBuffer&)> tap) {
  {
    std::lock_guard g(mutex_);
    tapFrames_ = frames;
    tap_ = std::move(tap);
  }
  system_->note("engine " + std::to_string(index_) + " tap " + std::to_string(frames));
}

void SimAudioEngine::removeTap() {
  {
    std::lock_guard g(mutex_);
    tap_ = nullptr;
  }
  system_->note("engine " + std::to_string(index_) + " tap removed");
}

void SimAudioEngine::connectPlayer(AudioStreamFormat format) {
  std::lock_guard g(mutex_);
  playerFormat_ = format;
}

std::optional<std::string> SimAudioEngine::start() {
  std::optional<std::string> failure;
  {
    std::lock_guard g(system_->mutex_);
    failure = std::exchange(system_->startFailure_, std::nullopt);
  }
  if (failure) {
    system_->note("engine " + std::to_string(index_) + " start failed");
    return failure;
  }
  {
    std::lock_guard g(mutex_);
    running_ = true;
    lastStart_ = StoppedBy{std::this_thread::get_id(), corvane::ThreadPriority::currentNice()};
  }
  system_->note("engine " + std::to_string(index_) + " started");
  return std::nullopt;
}

std::optional<SimAudioEngine::StoppedBy> SimAudioEngine::lastStop() const {
  std::lock_guard g(mutex_);
  return lastStop_;
}

std::optional<SimAudioEngine::StoppedBy> SimAudioEngine::lastStart() const {
  std::lock_guard g(mutex_);
  return lastStart_;
}

void SimAudioEngine::stop() {
  stopPlayer();
  {
    std::lock_guard g(mutex_);
    running_ = false;
    lastStop_ = StoppedBy{std::this_thread::get_id(), corvane::ThreadPriority::currentNice()};
  }
  system_->note("engine " + std::to_string(index_) + " stopped");
}

void SimAudioEngine::halt() {
  std::lock_guard g(mutex_);
  running_ = false;
  playing_ = false;
  ++playerEpoch_;
  pending_ = 0;
  queueEndSeconds_ = 0;
}

bool SimAudioEngine::isRunning() const {
  std::lock_guard g(mutex_);
  return running_;
}

void SimAudioEngine::onConfigurationChange(std::function<void()> handler) {
  std::lock_guard g(mutex_);
  configurationChanged_ = std::move(handler);
}

void SimAudioEngine::play() {
  std::lock_guard g(mutex_);
  if (playing_) return;
  playing_ = true;
  playStartNs_ = nowNs();
  queueEndSeconds_ = 0;
}

void SimAudioEngine::stopPlayer() {
  std::lock_guard g(mutex_);
  playing_ = false;
  ++playerEpoch_;  // scheduled completions are dropped
  pending_ = 0;
  queueEndSeconds_ = 0;
}

void SimAudioEngine::schedule(AudioBuffer buffer, std::function<void()> playedBack) {
  if (buffer.format.sampleRate <= 0) return;
  double endSeconds = 0;
  uint64_t epoch = 0;
  int64_t startNs = 0;
  {
    std::lock_guard g(mutex_);
    double position = playing_ ? double(nowNs() - playStartNs_) / 1e9 : 0;
    double begin = std::max(position, queueEndSeconds_);
    endSeconds = begin + double(buffer.frames()) / buffer.format.sampleRate;
    queueEndSeconds_ = endSeconds;
    epoch = playerEpoch_;
    startNs = playStartNs_;
    ++pending_;
    if (!playing_) return;  // plays once the player starts; the sim drops it with the next stop
  }
  auto due = corvane::HostClock::time_point(std::chrono::nanoseconds(startNs)) +
             std::chrono::duration_cast<corvane::HostClock::duration>(std::chrono::duration<double>(endSeconds));
  auto wait = std::max(corvane::HostClock::duration::zero(), due - corvane::HostClock::now());
  std::weak_ptr<SimAudioEngine> weak = weak_from_this();
  corvane::schedule(system_->ctx_.get_executor(), wait, [weak, epoch, playedBack = std::move(playedBack)] {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard g(self->mutex_);
      if (self->playerEpoch_ != epoch) return;
      if (self->pending_ > 0) --self->pending_;
    }
    if (playedBack) playedBack();
  });
}

std::optional<AudioPlayerTime> SimAudioEngine::playerTime() const {
  double rate = 0;
  {
    std::lock_guard g(system_->mutex_);
    rate = system_->playerRate_;
  }
  std::lock_guard g(mutex_);
  if (!playing_ || !running_) return std::nullopt;
  int64_t elapsed = nowNs() - playStartNs_;
  return AudioPlayerTime{int64_t(double(elapsed) * rate / 1e9), rate};
}

std::optional<uint32_t> SimAudioEngine::inputDevice() const {
  std::lock_guard g(mutex_);
  return inputDevice_;
}

std::size_t SimAudioEngine::scheduledBuffers() const {
  std::lock_guard g(mutex_);
  return pending_;
}

}  // namespace platform::sim
