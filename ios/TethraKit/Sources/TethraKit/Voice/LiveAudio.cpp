#include "TethraKit/Voice/LiveAudio.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <bit>
#include <cmath>

#include "TethraKit/Client/MirrorClientTabState.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Voice/VoiceValues.h"
#include "platform/UserDefaults.h"

namespace tethra {

std::string VoiceError::description() const {
  switch (kind) {
    case Kind::noAudioFormat: return "The device offers no audio format for on-device transcription.";
    case Kind::noMicrophone: return "No microphone input is available right now.";
  }
  return {};
}

// ---- choosing the microphone ----

namespace MacAudioInput {

std::vector<MacAudioDevice> inputs(const platform::AudioSystem& audio) {
  std::vector<MacAudioDevice> out;
  for (const auto& d : audio.devices())
    if (d.inputStreams > 0 && !d.uid.empty() && !d.name.empty()) out.push_back({d.id, d.uid, d.name, d.transport});
  return out;
}

std::optional<uint32_t> defaultInput(const platform::AudioSystem& audio) {
  auto id = audio.defaultInput();
  if (!id || *id == 0) return std::nullopt;
  return id;
}

bool lidClosed(const platform::AudioSystem& audio) { return audio.lidClosed(); }

Choice choose(const std::optional<std::string>& chosenUID, const std::vector<MacAudioDevice>& devices,
              std::optional<uint32_t> defaultID, bool lidClosed) {
  using platform::fourCharCode;
  if (chosenUID && *chosenUID != automatic)
    for (const auto& d : devices)
      if (d.uid == *chosenUID) return {d, "escolhido em Settings"};
  const MacAudioDevice* fallback = nullptr;
  if (defaultID)
    for (const auto& d : devices)
      if (d.id == *defaultID) {
        fallback = &d;
        break;
      }
  if (!fallback) return {std::nullopt, "padrão do macOS"};
  if (fallback->isBuiltIn() && lidClosed) {
    static constexpr uint32_t excluded[] = {fourCharCode("bltn"), fourCharCode("ccwd"), fourCharCode("ccwl"),
                                            fourCharCode("virt"), fourCharCode("grup")};
    std::vector<const MacAudioDevice*> candidates;
    for (const auto& d : devices)
      if (std::find(std::begin(excluded), std::end(excluded), d.transport) == std::end(excluded)) candidates.push_back(&d);
    if (candidates.empty()) return {*fallback, "tampa fechada, sem outro microfone"};
    const MacAudioDevice* pick = candidates.front();
    for (const auto* c : candidates)
      if (c->transport == fourCharCode("usb ")) {
        pick = c;
        break;
      }
    return {*pick, "tampa fechada: o microfone do MacBook não ouve"};
  }
  return {*fallback, "padrão do macOS"};
}

namespace {
class SystemRecordingPermission final : public MicPermission {
 public:
  explicit SystemRecordingPermission(std::shared_ptr<platform::AudioSystem> audio) : audio_(std::move(audio)) {}
  void request(std::function<void(bool)> answer) override {
    answer(audio_ && audio_->microphoneAuthorization() == authorized);
  }

 private:
  std::shared_ptr<platform::AudioSystem> audio_;
};
}  // namespace

std::shared_ptr<MicPermission> recordingPermission(std::shared_ptr<platform::AudioSystem> audio) {
  return std::make_shared<SystemRecordingPermission>(std::move(audio));
}

}  // namespace MacAudioInput

SwrContext* makeResampler(platform::AudioStreamFormat from, double toRate, uint32_t toChannels, bool toFloat) {
  SwrContext* swr = nullptr;
  AVChannelLayout inLayout, outLayout;
  av_channel_layout_default(&inLayout, int(from.channels));
  av_channel_layout_default(&outLayout, int(toChannels));
  if (swr_alloc_set_opts2(&swr, &outLayout, toFloat ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16, int(toRate), &inLayout,
                          AV_SAMPLE_FMT_FLTP, int(from.sampleRate), 0, nullptr) < 0 ||
      swr_init(swr) < 0)
    swr_free(&swr);
  av_channel_layout_uninit(&inLayout);
  av_channel_layout_uninit(&outLayout);
  return swr;
}

// ---- the capture converter: one per session, so resampling runs on smoothly across buffers ----

struct LiveAudio::Pump {
  SwrContext* swr = nullptr;
  double inRate = 0;
  uint32_t channels = 0;

  Pump(platform::AudioStreamFormat from)
      : swr(makeResampler(from, wireRate, 1, false)), inRate(from.sampleRate), channels(from.channels) {}
  ~Pump() { swr_free(&swr); }
  Pump(const Pump&) = delete;
  Pump& operator=(const Pump&) = delete;

  // The buffer as wire bytes; empty when it cannot be converted. The
  // converter writes 16-bit samples straight into the bytes, which on a
  // little-endian machine are already the wire's order.
  std::vector<uint8_t> convert(const platform::AudioBuffer& buffer) {
    static_assert(std::endian::native == std::endian::little, "the wire's samples are little-endian");
    if (!swr || buffer.channels.size() != channels || buffer.format.sampleRate != inRate || channels > maxChannels) return {};
    const int frames = int(buffer.frames());
    const int capacity = int(wireRate * double(frames) / inRate) + 32;
    std::vector<uint8_t> bytes(std::size_t(capacity) * 2);
    const uint8_t* planes[maxChannels];
    for (uint32_t c = 0; c < channels; ++c) planes[c] = reinterpret_cast<const uint8_t*>(buffer.channels[c].data());
    uint8_t* out = bytes.data();
    int made = swr_convert(swr, &out, capacity, planes, frames);
    if (made <= 0) return {};
    bytes.resize(std::size_t(made) * 2);
    return bytes;
  }
  static constexpr uint32_t maxChannels = 64;
};

// ---- the session's audio ----

std::shared_ptr<LiveAudio> LiveAudio::make(std::shared_ptr<platform::AudioSystem> audio,
                                           std::shared_ptr<platform::UserDefaults> defaults) {
  return std::shared_ptr<LiveAudio>(new LiveAudio(std::move(audio), std::move(defaults)));
}

LiveAudio::LiveAudio(std::shared_ptr<platform::AudioSystem> audio, std::shared_ptr<platform::UserDefaults> defaults)
    : audio_(std::move(audio)),
      defaults_(defaults ? std::move(defaults) : MacAudioInput::choiceDefaults()),
      engine_(audio_->makeEngine()), hearing_(audio_->makeEngine()) {}

LiveAudio::~LiveAudio() {
  engine_->onConfigurationChange(nullptr);
  hearing_->onConfigurationChange(nullptr);
}

void LiveAudio::log(std::string_view line) const {
  if (onLog) onLog(line);
  else ViewerLog::log(line);
}

std::optional<LiveAudio::StartFailure> LiveAudio::start(Capture capture) {
  auto devices = MacAudioInput::inputs(*audio_);
  auto defaultID = MacAudioInput::defaultInput(*audio_);
  if (devices.empty() || !defaultID) {
    log("voz ao vivo · este Mac não tem microfone");
    return StartFailure{VoiceError{VoiceError::Kind::noMicrophone}, VoiceError{VoiceError::Kind::noMicrophone}.description()};
  }
  chooseMicrophone();

  auto format = hearing_->inputFormat();
  if (!(format.sampleRate > 0) || format.channels == 0)
    return StartFailure{VoiceError{VoiceError::Kind::noMicrophone}, VoiceError{VoiceError::Kind::noMicrophone}.description()};
  {
    std::lock_guard g(stateLock_);
    inputFormat_ = format;
    capture_ = std::move(capture);
  }
  engine_->connectPlayer({wireRate, 1});
  {
    std::lock_guard g(stateLock_);
    pump_ = std::make_shared<Pump>(format);
  }
  std::weak_ptr<LiveAudio> weak = weak_from_this();
  hearing_->installTap(tapFrames, [weak](const platform::AudioBuffer& buffer) {
    if (auto self = weak.lock()) self->captured(buffer);
  });
  if (auto failure = engine_->start()) return StartFailure{std::nullopt, *failure};
  if (auto failure = hearing_->start()) return StartFailure{std::nullopt, *failure};
  engine_->play();

  log("voz ao vivo · microfone " + std::to_string(audio_->microphoneAuthorization()) + " · " +
      audio_->defaultCaptureDeviceName().value_or("?") + " · " + std::to_string(int64_t(format.sampleRate)) + " Hz · " +
      std::to_string(format.channels) + " canal(is)");

  engine_->onConfigurationChange([weak] {
    if (auto self = weak.lock()) self->engineChanged();
  });
  hearing_->onConfigurationChange([weak] {
    if (auto self = weak.lock()) self->hearingChanged();
  });
  return std::nullopt;
}

namespace MacAudioInput {
std::shared_ptr<platform::UserDefaults> choiceDefaults() { return SpeechLanguage::hostWrittenDefaults(); }
}  // namespace MacAudioInput

void LiveAudio::chooseMicrophone() {
  std::optional<std::string> chosen;
  if (defaults_) chosen = defaults_->text(MacAudioInput::choiceKey);
  auto choice = MacAudioInput::choose(chosen, MacAudioInput::inputs(*audio_), MacAudioInput::defaultInput(*audio_),
                                      MacAudioInput::lidClosed(*audio_));
  if (choice.device) {
    if (auto status = hearing_->setInputDevice(choice.device->id)) {
      std::string line = "voz ao vivo · microfone " + choice.device->name + " (" + choice.why + ")";
      if (*status != 0) line += " · não aplicou " + std::to_string(*status);
      log(line);
      return;
    }
  }
  log("voz ao vivo · microfone do macOS (" + choice.why + ")");
}

void LiveAudio::captured(const platform::AudioBuffer& buffer) {
  if (buffer.frames() == 0) return;
  Sidecar sidecar;
  Capture capture;
  std::shared_ptr<Pump> pump;
  bool isMuted = false;
  {
    std::lock_guard g(stateLock_);
    sidecar = sidecar_;
    capture = capture_;
    isMuted = muted_;
    pump = pump_;
  }
  if (sidecar) sidecar(buffer);
  if (!pump) return;
  auto bytes = pump->convert(buffer);
  if (bytes.empty()) return;
  float level = VoiceLevel::normalized(VoiceLevel::rms(buffer.channels.front()));
  if (isMuted) return;
  // Without echo cancellation the microphone stays closed while she speaks.
  if (!echoCancelled && remainingPlayback() > 0) return;
  if (capture) capture(std::move(bytes), level);
}

int64_t LiveAudio::playerTime() const {
  auto t = engine_->playerTime();
  if (!t || !(t->sampleRate > 0)) return 0;
  return int64_t(double(t->sampleTime) * wireRate / t->sampleRate);
}

float LiveAudio::play(std::span<const uint8_t> pcm16, const std::string& itemId, int64_t contentIndex) {
  if (pcm16.size() < 2) return 0;
  platform::AudioBuffer buffer{{wireRate, 1}, {std::vector<float>(pcm16.size() / 2)}};
  auto& samples = buffer.channels.front();
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = float(int16_t(uint16_t(pcm16[2 * i]) | uint16_t(pcm16[2 * i + 1]) << 8)) / 32767.0f;
  const float level = VoiceLevel::normalized(VoiceLevel::rms(samples));
  const int64_t frames = int64_t(samples.size());

  bool idle = false;
  {
    std::lock_guard g(playbackLock_);
    idle = playback_.queued == 0;
  }
  if (idle) {
    engine_->stopPlayer();
    engine_->play();
  }
  const int64_t now = playerTime();
  {
    std::lock_guard g(playbackLock_);
    auto& p = playback_;
    if (p.queued == 0) p = Playback{0, now, 0, std::nullopt, 0, 0, 0, {}};
    if (!(p.itemId == itemId && p.contentIndex == contentIndex)) {
      p.itemId = itemId;
      p.contentIndex = contentIndex;
      p.itemStart = p.runFrames;
      p.itemFrames = 0;
    }
    p.itemFrames += frames;
    p.runFrames += frames;
    p.queued += 1;
    p.levels.push_back({p.runFrames, level});
  }
  std::weak_ptr<LiveAudio> weak = weak_from_this();
  engine_->schedule(std::move(buffer), [weak] {
    auto self = weak.lock();
    if (!self) return;
    bool drained = false;
    {
      std::lock_guard g(self->playbackLock_);
      drained = self->playback_.queued <= 1;
      self->playback_.queued = std::max<int64_t>(self->playback_.queued - 1, 0);
    }
    if (drained && self->onDrained) self->onDrained();
  });
  return level;
}

double LiveAudio::remainingPlayback() const {
  const int64_t now = playerTime();
  std::lock_guard g(playbackLock_);
  if (playback_.queued == 0) return 0;
  const int64_t heard = std::max<int64_t>(now - playback_.runStart, 0);
  return double(std::max<int64_t>(playback_.runFrames - heard, 0)) / wireRate;
}

int64_t LiveAudio::heardPosition() const {
  const int64_t now = playerTime();
  std::lock_guard g(playbackLock_);
  return std::max<int64_t>(now - playback_.runStart, 0);
}

LiveAudio::Playback LiveAudio::playback() const {
  std::lock_guard g(playbackLock_);
  return playback_;
}

float LiveAudio::levelAtPlayHead() {
  const int64_t now = playerTime();
  std::lock_guard g(playbackLock_);
  auto h = heard(std::max<int64_t>(now - playback_.runStart, 0), playback_.levels);
  playback_.levels.erase(playback_.levels.begin(), playback_.levels.begin() + std::ptrdiff_t(h.passed));
  return h.level;
}

std::optional<LiveAudio::Interrupted> LiveAudio::interrupt() {
  const int64_t now = playerTime();
  std::optional<Interrupted> result;
  {
    std::lock_guard g(playbackLock_);
    auto& p = playback_;
    if (p.queued > 0 && p.itemId) {
      const int64_t played = std::min(p.runFrames, std::max<int64_t>(now - p.runStart, 0));
      const int64_t itemPlayed = std::min(p.itemFrames, std::max<int64_t>(played - p.itemStart, 0));
      result = Interrupted{*p.itemId, p.contentIndex, itemPlayed * 1000 / int64_t(wireRate)};
    }
    p = Playback{};
  }
  engine_->stopPlayer();
  engine_->play();
  return result;
}

LiveAudio::Heard LiveAudio::heard(int64_t position, const std::vector<LevelMark>& levels) {
  for (std::size_t i = 0; i < levels.size(); ++i)
    if (levels[i].end > position) return {levels[i].level, i};
  return {0, levels.size()};
}

bool LiveAudio::muted() const {
  std::lock_guard g(stateLock_);
  return muted_;
}

void LiveAudio::setMuted(bool on) {
  std::lock_guard g(stateLock_);
  muted_ = on;
}

void LiveAudio::setSidecar(Sidecar sidecar) {
  std::lock_guard g(stateLock_);
  sidecar_ = std::move(sidecar);
}

void LiveAudio::engineChanged() {
  Playback lost;
  {
    std::lock_guard g(playbackLock_);
    lost = std::exchange(playback_, Playback{});
  }
  log(std::string("voz ao vivo · áudio reconfigurado · motor ") + (engine_->isRunning() ? "ligado" : "parado") + " · " +
      (lost.queued == 0 ? "sem voz na fila" : "voz dela perdida"));
  if (engine_->start()) {
    if (onInterrupted) onInterrupted();
    return;
  }
  engine_->play();
  if (lost.queued > 0 && onDrained) onDrained();
}

void LiveAudio::hearingChanged() {
  log(std::string("voz ao vivo · microfone reconfigurado · ") + (hearing_->isRunning() ? "ligado" : "parado"));
  if (hearing_->start() && onInterrupted) onInterrupted();
}

void LiveAudio::stop() {
  engine_->onConfigurationChange(nullptr);
  hearing_->onConfigurationChange(nullptr);
  hearing_->removeTap();
  engine_->stopPlayer();
  engine_->stop();
  hearing_->stop();
  std::lock_guard g(playbackLock_);
  playback_ = Playback{};
}

}  // namespace tethra
