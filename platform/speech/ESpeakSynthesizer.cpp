#include "platform/speech/ESpeakSynthesizer.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

// eSpeak NG's one state in the process: started once, after which its rate
// and voices stay as they are; `lock` is held through each synthesis.
struct ESpeakState {
  std::mutex lock;
  std::once_flag started;
  int rate = 0;
  std::optional<std::string> failure;
  std::vector<SpeechVoice> voices;
  // Per voice, its languages with eSpeak's priority (lower is better), lower-case.
  std::vector<std::vector<std::pair<int, std::string>>> languages;
  // The chunk consumer of the synthesis under way.
  std::function<bool(const short*, int)>* chunk = nullptr;
};

ESpeakState& espeakState() {
  static ESpeakState state;
  return state;
}

int espeakChunk(short* wav, int samples, espeak_EVENT*) {
  auto* chunk = espeakState().chunk;
  if (!wav || samples <= 0 || !chunk) return 0;
  return (*chunk)(wav, samples) ? 0 : 1;  // 1 aborts the synthesis
}

std::string lowerDashed(std::string tag) {
  for (auto& c : tag) c = c == '_' ? '-' : char(std::tolower(static_cast<unsigned char>(c)));
  return tag;
}

// Starts eSpeak the first time; whether it runs.
bool startedOnce(ESpeakState& s) {
  std::call_once(s.started, [&s] {
    std::lock_guard g(s.lock);
    const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, ESpeakSynthesizer::chunkMilliseconds, nullptr, 0);
    if (rate <= 0) {
      s.failure = "eSpeak NG did not start: its voice data is missing (espeak-ng-data).";
      return;
    }
    s.rate = rate;
    espeak_SetSynthCallback(&espeakChunk);
    for (const espeak_VOICE** v = espeak_ListVoices(nullptr); v && *v; ++v) {
      if (!(*v)->identifier || !(*v)->languages) continue;
      std::string id = (*v)->identifier;
      // Mbrola voices need data Debian ships apart; only eSpeak's own are offered.
      if (id.starts_with("mb/")) continue;
      std::vector<std::pair<int, std::string>> langs;
      for (const char* l = (*v)->languages; *l; l += std::strlen(l + 1) + 2) langs.emplace_back(int(*l), l + 1);
      const auto slash = id.rfind('/');
      s.voices.push_back({id, slash == std::string::npos ? id : id.substr(slash + 1)});
      s.languages.push_back(std::move(langs));
    }
  });
  return !s.failure;
}

// Renders the utterance chunk by chunk; a failure as its text.
std::optional<std::string> synthesize(const SpeechUtterance& u, std::function<bool(const short*, int)> chunk) {
  auto& s = espeakState();
  if (!startedOnce(s)) return s.failure;
  std::lock_guard g(s.lock);
  const std::string voice = u.voice ? u.voice->identifier : std::string("gmw/en-US");
  if (espeak_SetVoiceByName(voice.c_str()) != EE_OK) return "eSpeak NG has no voice " + voice + ".";
  espeak_SetParameter(espeakRATE, ESpeakSynthesizer::wordsPerMinute(u.rate), 0);
  s.chunk = &chunk;
  const auto status = espeak_Synth(u.text.c_str(), u.text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                                   nullptr);
  s.chunk = nullptr;
  if (status != EE_OK) return std::string("eSpeak NG could not speak the text.");
  return std::nullopt;
}

AudioBuffer monoChunk(const short* wav, int samples, double rate) {
  AudioBuffer b{{rate, 1}, {std::vector<float>(std::size_t(samples))}};
  for (int i = 0; i < samples; ++i) b.channels[0][std::size_t(i)] = float(wav[i]) / 32768.0f;
  return b;
}

}  // namespace

std::optional<std::string> ESpeakSynthesizer::startFailure() {
  auto& s = espeakState();
  startedOnce(s);
  return s.failure;
}

double ESpeakSynthesizer::sampleRate() {
  auto& s = espeakState();
  return startedOnce(s) ? double(s.rate) : 0;
}

int ESpeakSynthesizer::wordsPerMinute(float rate) {
  // The utterance's scale has its default in the middle; eSpeak's default sits
  // a quarter of the way up its range, so each half maps on its own.
  const double r = std::clamp(double(std::isfinite(rate) ? rate : SpeechUtterance::defaultRate), 0.0, 1.0);
  const double mid = SpeechUtterance::defaultRate;
  const double wpm = r <= mid ? minimumWordsPerMinute + (r / mid) * (defaultWordsPerMinute - minimumWordsPerMinute)
                              : defaultWordsPerMinute + ((r - mid) / (1 - mid)) *
                                                            (maximumWordsPerMinute - defaultWordsPerMinute);
  return int(std::lround(wpm));
}

std::optional<AudioBuffer> ESpeakSynthesizer::render(const SpeechUtterance& utterance) {
  const double rate = sampleRate();
  if (rate <= 0) return std::nullopt;
  AudioBuffer all{{rate, 1}, {{}}};
  auto failed = synthesize(utterance, [&](const short* wav, int n) {
    for (int i = 0; i < n; ++i) all.channels[0].push_back(float(wav[i]) / 32768.0f);
    return true;
  });
  if (failed) return std::nullopt;
  return all;
}

std::shared_ptr<ESpeakSynthesizer> ESpeakSynthesizer::make(std::shared_ptr<AudioEngine> engine) {
  std::shared_ptr<ESpeakSynthesizer> s(new ESpeakSynthesizer);
  s->engine_ = std::move(engine);
  if (const double rate = sampleRate(); rate > 0 && s->engine_) s->engine_->connectPlayer({rate, 1});
  s->begin();
  return s;
}

std::shared_ptr<ESpeakSynthesizer> ESpeakSynthesizer::make(Sink sink) {
  std::shared_ptr<ESpeakSynthesizer> s(new ESpeakSynthesizer);
  s->sink_ = std::move(sink);
  s->begin();
  return s;
}

void ESpeakSynthesizer::begin() {
  worker_ = std::thread([this] { work(); });
}

ESpeakSynthesizer::~ESpeakSynthesizer() {
  {
    std::lock_guard g(lock_);
    quit_ = true;
    waiting_.clear();
  }
  ++generation_;  // cuts a rendering under way
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  if (engine_ && engineStarted_) {
    engine_->stopPlayer();
    engine_->stop();
  }
}

std::optional<SpeechVoice> ESpeakSynthesizer::voice(const std::string& languageTag) const {
  auto& s = espeakState();
  if (!startedOnce(s)) return std::nullopt;
  const auto wanted = lowerDashed(languageTag);
  const auto best = [&](const std::string& tag) -> std::optional<SpeechVoice> {
    std::optional<std::size_t> found;
    int priority = 0;
    for (std::size_t v = 0; v < s.languages.size(); ++v)
      for (const auto& [p, lang] : s.languages[v])
        if (lang == tag && (!found || p < priority)) found = v, priority = p;
    if (!found) return std::nullopt;
    return s.voices[*found];
  };
  if (wanted.empty()) return std::nullopt;
  if (auto v = best(wanted)) return v;
  // A region eSpeak lacks: the language's own voice.
  const auto dash = wanted.find('-');
  if (dash != std::string::npos) return best(wanted.substr(0, dash));
  return std::nullopt;
}

void ESpeakSynthesizer::speak(const SpeechUtterance& utterance) {
  if (engine_ && !engineStarted_) {
    if (auto failed = engine_->start()) {
      std::lock_guard g(lock_);
      failure_ = "The sound output did not start: " + *failed;
      return;
    }
    engine_->play();
    engineStarted_ = true;
  }
  {
    std::lock_guard g(lock_);
    failure_.reset();
    waiting_.push_back(utterance);
    rendering_ = true;
  }
  wake_.notify_one();
}

bool ESpeakSynthesizer::isSpeaking() const { return rendering_ || unplayed_ > 0; }

void ESpeakSynthesizer::stopSpeakingImmediately() {
  {
    std::lock_guard g(lock_);
    waiting_.clear();
    ++generation_;
    rendering_ = false;
    unplayed_ = 0;
  }
  if (engine_ && engineStarted_) {
    // Every scheduled buffer goes without its completion; the player stays ready for the next utterance.
    engine_->stopPlayer();
    engine_->play();
  }
}

std::optional<std::string> ESpeakSynthesizer::lastFailure() const {
  std::lock_guard g(lock_);
  return failure_;
}

void ESpeakSynthesizer::deliver(AudioBuffer chunk, uint64_t generation) {
  if (sink_) return sink_(std::move(chunk));
  if (!engine_) return;
  {
    // Counted with the stop's reset, so a chunk of a stopped utterance is never left counted.
    std::lock_guard g(lock_);
    if (generation_ != generation) return;
    ++unplayed_;
  }
  std::weak_ptr<ESpeakSynthesizer> weak = weak_from_this();
  engine_->schedule(std::move(chunk), [weak, generation] {
    auto self = weak.lock();
    if (!self) return;
    std::lock_guard g(self->lock_);
    if (self->generation_ == generation && self->unplayed_ > 0) --self->unplayed_;
  });
}

void ESpeakSynthesizer::work() {
  for (;;) {
    SpeechUtterance utterance;
    uint64_t generation = 0;
    {
      std::unique_lock g(lock_);
      wake_.wait(g, [&] { return quit_ || !waiting_.empty(); });
      if (quit_) return;
      utterance = std::move(waiting_.front());
      waiting_.pop_front();
      generation = generation_;
    }
    const double rate = sampleRate();
    auto failed = synthesize(utterance, [&](const short* wav, int n) {
      if (generation_ != generation) return false;
      deliver(monoChunk(wav, n, rate), generation);
      return generation_ == generation;
    });
    std::lock_guard g(lock_);
    if (failed) failure_ = failed;
    if (generation_ != generation || !waiting_.empty()) continue;
    rendering_ = false;
  }
}

}  // namespace platform
