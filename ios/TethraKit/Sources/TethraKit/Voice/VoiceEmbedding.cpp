#include "TethraKit/Voice/VoiceEmbedding.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

extern "C" {
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include <chrono>
#include <thread>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/ThreadPriority.h"

#include "TethraKit/KitResources.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Voice/LiveAudio.h"
#include "TethraKit/Settings/KitDefaults.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"

namespace tethra {

struct WeSpeakerEmbedder::Worker {
  ModelLoad load;
  Log log;
  // Touched only on the pool's one thread.
  std::shared_ptr<EmbeddingExtractor> extractor;
  int maskFrames = 0;
  boost::asio::thread_pool pool{1};
};

std::shared_ptr<WeSpeakerEmbedder> WeSpeakerEmbedder::shared() {
  static auto instance = std::make_shared<WeSpeakerEmbedder>();
  return instance;
}

WeSpeakerEmbedder::WeSpeakerEmbedder(ModelLoad load, Log log) : worker_(std::make_unique<Worker>()) {
  worker_->load = load ? std::move(load) : ModelLoad(&WeSpeakerEmbedder::resourceModel);
  worker_->log = log ? std::move(log) : Log([](std::string_view line) { ViewerLog::log(line); });
}

WeSpeakerEmbedder::~WeSpeakerEmbedder() { worker_->pool.join(); }

WeSpeakerEmbedder::Loaded WeSpeakerEmbedder::resourceModel() {
  auto model = KitResources::url("wespeaker_v2", "mlmodelc");
  if (!model) return VoiceprintError::modelMissing();
  return SpeakerModelFile::load(*model);
}

std::optional<VoiceprintError> WeSpeakerEmbedder::loadModel(bool inBackground) {
  auto& w = *worker_;
  if (w.extractor) return std::nullopt;
  const auto started = corvane::HostClock::now();
  Loaded loaded = VoiceprintError::modelMissing();
  if (inBackground) {
    // A thread's nice value cannot come back down once raised, so the pool's thread, which also
    // answers turns, waits while a thread of the utility level reads and builds the model.
    std::thread([&] {
      corvane::ThreadPriority::applyToThisThread(corvane::QueuePriority::utility, "vorn.voice.model");
      loaded = w.load();
    }).join();
  } else {
    loaded = w.load();
  }
  if (auto* error = std::get_if<VoiceprintError>(&loaded)) return *error;
  auto& model = std::get<LoadedSpeakerModel>(loaded);
  if (!model.extractor) return VoiceprintError::modelFailed("no extractor");
  w.extractor = std::move(model.extractor);
  w.maskFrames = model.maskFrames;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(corvane::HostClock::now() - started);
  w.log("voz · modelo de impressão carregado em " + std::to_string(ms.count()) + " ms");
  return std::nullopt;
}

void WeSpeakerEmbedder::prepare() {
  boost::asio::post(worker_->pool, [this] {
    if (auto error = loadModel(true)) worker_->log("voz · modelo de impressão não carregou · " + error->description());
  });
}

void WeSpeakerEmbedder::vector(std::vector<int16_t> samples, bool trimmingSilence, VectorDone done) {
  boost::asio::post(worker_->pool, [this, samples = std::move(samples), trimmingSilence, done = std::move(done)] {
    auto result = embed(samples, trimmingSilence);
    if (done) done(std::move(result));
  });
}

std::variant<std::vector<float>, VoiceprintError> WeSpeakerEmbedder::resample(std::span<const int16_t> samples) {
  if (samples.empty() || samples.size() > std::size_t(INT32_MAX)) return VoiceprintError::tooShort();
  SwrContext* swr = makeResampler({24000, 1}, modelRate, 1, true);
  if (!swr) return VoiceprintError::tooShort();
  std::vector<float> in(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) in[i] = float(samples[i]) / 32768.0f;
  const std::size_t capacity = samples.size() * modelRate / 24000 + 64;
  std::vector<float> out(capacity);
  const uint8_t* inPlane = reinterpret_cast<const uint8_t*>(in.data());
  uint8_t* outPlane = reinterpret_cast<uint8_t*>(out.data());
  int made = swr_convert(swr, &outPlane, int(capacity), &inPlane, int(in.size()));
  if (made >= 0) {
    // The end of the stream: what the filter still holds comes out.
    uint8_t* rest = reinterpret_cast<uint8_t*>(out.data() + made);
    int tail = swr_convert(swr, &rest, int(capacity) - made, nullptr, 0);
    made = tail < 0 ? tail : made + tail;
  }
  swr_free(&swr);
  if (made < 0) {
    char why[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(made, why, sizeof why);
    return VoiceprintError::modelFailed(why);
  }
  if (made == 0) return VoiceprintError::modelFailed("resampling failed");
  out.resize(std::size_t(made));
  return out;
}

VoiceEmbedding::VectorResult WeSpeakerEmbedder::embed(const std::vector<int16_t>& samples, bool trimmingSilence) {
  if (auto error = loadModel()) return *error;
  auto converted = resample(samples);
  if (auto* error = std::get_if<VoiceprintError>(&converted)) return *error;
  auto audio = std::move(std::get<std::vector<float>>(converted));
  if (trimmingSilence) audio = SpeechSpans::speech(audio, modelRate);
  if (double(audio.size()) / modelRate < VoiceGate::minSeconds) return VoiceprintError::tooShort();

  auto& w = *worker_;
  const std::vector<std::vector<float>> masks{std::vector<float>(std::size_t(std::max(w.maskFrames, 0)), 1.0f)};
  std::vector<float> sum;
  bool any = false;
  for (std::size_t start = 0; start < audio.size(); start += windowSamples) {
    const std::size_t length = std::min(windowSamples, audio.size() - start);
    if (start > 0 && length < laterWindowAtLeast) break;
    auto result = w.extractor->embeddings(std::span<const float>(audio).subspan(start, length), masks, minimumActivity);
    auto* embeddings = std::get_if<std::vector<std::vector<float>>>(&result);
    if (!embeddings || embeddings->empty() || !VoiceVector::isUsable(embeddings->front())) continue;
    auto unit = VoiceVector::normalised(embeddings->front());
    const float weight = float(length);
    if (!any) sum.assign(unit.size(), 0.0f);
    sum.resize(std::min(sum.size(), unit.size()));
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += unit[i] * weight;
    any = true;
  }
  if (!any) return VoiceprintError::modelFailed("no voice vector came out");
  return VoiceVector::normalised(std::move(sum));
}

KeychainVoiceprintStore::KeychainVoiceprintStore(std::shared_ptr<platform::SecretStore> secrets,
                                                 std::shared_ptr<platform::UserDefaults> defaults)
    : secrets_(std::move(secrets)), defaults_(std::move(defaults)) {}

std::optional<Voiceprint> KeychainVoiceprintStore::load() {
  auto bytes = secrets_->secret(service, account);
  if (!bytes) return std::nullopt;
  return Voiceprint::fromData(*bytes);
}

bool KeychainVoiceprintStore::save(const Voiceprint& print) {
  auto bytes = print.data();
  if (!bytes) return false;
  auto status = secrets_->write(service, account, *bytes);
  if (status != platform::SecretStore::success) {
    ViewerLog::log("voz · impressão não foi guardada no chaveiro · " + std::to_string(status));
    return false;
  }
  return true;
}

void KeychainVoiceprintStore::erase() { secrets_->remove(service, account); }

std::optional<std::string> KeychainVoiceprintStore::clearedId() const { return defaults_->text(clearedIdKey); }

void KeychainVoiceprintStore::setClearedId(std::optional<std::string> id) {
  if (id) defaults_->set(clearedIdKey, corvane::StoredValue(std::move(*id)));
  else defaults_->remove(clearedIdKey);
}

MemoryVoiceprintStore::MemoryVoiceprintStore() = default;

MemoryVoiceprintStore::MemoryVoiceprintStore(State start) : state_(std::move(start)) {}

MemoryVoiceprintStore::State MemoryVoiceprintStore::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void MemoryVoiceprintStore::reset(State next) {
  std::lock_guard lock(mutex_);
  state_ = std::move(next);
}

std::optional<Voiceprint> MemoryVoiceprintStore::load() {
  std::lock_guard lock(mutex_);
  return state_.print;
}

bool MemoryVoiceprintStore::save(const Voiceprint& print) {
  std::lock_guard lock(mutex_);
  state_.print = print;
  ++state_.saves;
  return true;
}

void MemoryVoiceprintStore::erase() {
  std::lock_guard lock(mutex_);
  state_.print.reset();
}

std::optional<std::string> MemoryVoiceprintStore::clearedId() const {
  std::lock_guard lock(mutex_);
  return state_.cleared;
}

void MemoryVoiceprintStore::setClearedId(std::optional<std::string> id) {
  std::lock_guard lock(mutex_);
  state_.cleared = std::move(id);
}

}  // namespace tethra
