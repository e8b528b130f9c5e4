#include "platform/sim/SimSpeech.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/json.hpp>

#include <algorithm>

#include "CorvaneCore/Async.h"

namespace platform::sim {

namespace {

std::string languageOf(const std::string& tag) { return tag.substr(0, tag.find_first_of("-_")); }

std::string joined(const std::vector<SimWord>& words, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count && i < words.size(); ++i) {
    if (!out.empty()) out += ' ';
    out += words[i].text;
  }
  return out;
}

class SimTranscriber : public SpeechTranscriber {
 public:
  explicit SimTranscriber(std::string locale) : locale_(std::move(locale)) {}
  const std::string& locale() const override { return locale_; }
  void results(std::function<void(TranscriptionResult)> result, std::function<void(SpeechFailure)> ended) override {
    resultSink_ = std::move(result);
    endSink_ = std::move(ended);
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& r : waiting) resultSink_(std::move(r));
    if (end_ && endSink_) std::exchange(endSink_, nullptr)(*end_);
  }
  // The analysis gives a result; kept until someone reads the results.
  void give(TranscriptionResult r) {
    if (end_) return;
    if (resultSink_) resultSink_(std::move(r));
    else waiting_.push_back(std::move(r));
  }
  void end(SpeechFailure failure) {
    if (end_) return;
    end_ = std::move(failure);
    if (endSink_) std::exchange(endSink_, nullptr)(*end_);
  }
  bool ended() const { return end_.has_value(); }

 private:
  std::string locale_;
  std::function<void(TranscriptionResult)> resultSink_;
  std::function<void(SpeechFailure)> endSink_;
  std::vector<TranscriptionResult> waiting_;
  std::optional<SpeechFailure> end_;
};

class SimAnalyzer : public SpeechAnalyzer, public std::enable_shared_from_this<SimAnalyzer> {
 public:
  SimAnalyzer(std::shared_ptr<SimSpeech> speech, std::shared_ptr<SimTranscriber> module)
      : speech_(std::move(speech)), module_(std::move(module)) {}

  void start(std::shared_ptr<AnalyzerInputQueue> input, std::function<void(SpeechFailure)> done) override {
    input_ = std::move(input);
    runDone_ = std::move(done);
    utterance_ = speech_->takeUtterance();
    speech_->note("analysis " + module_->locale());
    std::weak_ptr<SimAnalyzer> weak = shared_from_this();
    auto* ctx = &speech_->context();
    input_->onReady([weak, ctx] {
      boost::asio::post(*ctx, [weak] {
        if (auto self = weak.lock()) self->drain();
      });
    });
    boost::asio::post(*ctx, [weak] {
      if (auto self = weak.lock()) self->drain();
    });
  }

  void finalizeAndFinishThroughEndOfInput(std::function<void(SpeechFailure)> done) override {
    speech_->note("finalize " + module_->locale());
    drain();
    if (!module_->ended()) {
      if (phrase_ < utterance_.phrases.size() && word_ > 0)
        module_->give({joined(utterance_.phrases[phrase_].words, word_), true});
      module_->end(std::nullopt);
    }
    finishRun();
    boost::asio::post(speech_->context(), [done = std::move(done)] {
      if (done) done(std::nullopt);
    });
  }

  void cancelAndFinishNow(std::function<void()> done) override {
    speech_->note("cancel " + module_->locale());
    module_->end(std::nullopt);
    finishRun();
    boost::asio::post(speech_->context(), [done = std::move(done)] {
      if (done) done();
    });
  }

 private:
  void drain() {
    if (!input_ || module_->ended()) return;
    while (auto b = input_->next()) {
      if (b->format.sampleRate > 0) fed_ += double(b->frames()) / b->format.sampleRate;
      hear();
      if (module_->ended()) return;
    }
  }
  // Reports what the audio fed so far has passed.
  void hear() {
    if (utterance_.failure && fed_ >= utterance_.failAt) {
      module_->end(utterance_.failure);
      finishRun();
      return;
    }
    while (phrase_ < utterance_.phrases.size()) {
      const auto& p = utterance_.phrases[phrase_];
      if (word_ < p.words.size() && p.words[word_].at <= fed_) {
        ++word_;
        module_->give({joined(p.words, word_), false});
        continue;
      }
      if (word_ == p.words.size() && p.end <= fed_) {
        module_->give({joined(p.words, word_), true});
        ++phrase_;
        word_ = 0;
        continue;
      }
      break;
    }
  }
  void finishRun() {
    if (input_) input_->onReady(nullptr);
    if (auto done = std::exchange(runDone_, nullptr))
      boost::asio::post(speech_->context(), [done = std::move(done)] { done(std::nullopt); });
  }

  std::shared_ptr<SimSpeech> speech_;
  std::shared_ptr<SimTranscriber> module_;
  std::shared_ptr<AnalyzerInputQueue> input_;
  std::function<void(SpeechFailure)> runDone_;
  SimUtterance utterance_;
  double fed_ = 0;
  std::size_t phrase_ = 0, word_ = 0;
};

class SimInstallation : public AssetInstallationRequest {
 public:
  SimInstallation(std::shared_ptr<SimSpeech> speech, std::string locale, corvane::HostClock::duration time,
                  std::optional<std::string> failure)
      : speech_(std::move(speech)), locale_(std::move(locale)), time_(time), failure_(std::move(failure)) {}
  void downloadAndInstall(std::function<void(SpeechFailure)> done) override {
    speech_->note("download " + locale_);
    speech_->setAssetStatus(locale_, SpeechAssetStatus::downloading);
    auto speech = speech_;
    corvane::schedule(speech_->context().get_executor(), time_,
                      [speech, locale = locale_, failure = failure_, done = std::move(done)] {
                        if (failure) {
                          speech->setAssetStatus(locale, SpeechAssetStatus::supported);
                          speech->note("download failed " + locale);
                        } else {
                          speech->setAssetStatus(locale, SpeechAssetStatus::installed);
                          speech->note("installed " + locale);
                        }
                        if (done) done(failure);
                      });
  }

 private:
  std::shared_ptr<SimSpeech> speech_;
  std::string locale_;
  corvane::HostClock::duration time_;
  std::optional<std::string> failure_;
};

const char* statusName(SpeechAssetStatus s) {
  switch (s) {
    case SpeechAssetStatus::unsupported: return "unsupported";
    case SpeechAssetStatus::supported: return "supported";
    case SpeechAssetStatus::downloading: return "downloading";
    case SpeechAssetStatus::installed: return "installed";
  }
  return "?";
}

}  // namespace

std::shared_ptr<SimSpeech> SimSpeech::make(boost::asio::io_context& ctx) {
  return std::shared_ptr<SimSpeech>(new SimSpeech(ctx));
}

SimSpeech::SimSpeech(boost::asio::io_context& ctx)
    : ctx_(ctx),
      locales_{"en-US", "en-GB", "pt-BR", "pt-PT", "es-ES", "es-MX", "fr-FR", "fr-CA", "de-DE", "it-IT"},
      downloadTime_(std::chrono::duration_cast<corvane::HostClock::duration>(
          std::chrono::duration<double>(defaultDownloadSeconds))) {}

bool SimSpeech::available() const {
  std::lock_guard g(lock_);
  return available_;
}

std::vector<std::string> SimSpeech::supportedLocales() {
  std::lock_guard g(lock_);
  return locales_;
}

std::shared_ptr<SpeechTranscriber> SimSpeech::makeTranscriber(const std::string& locale) {
  note("transcriber " + locale);
  return std::make_shared<SimTranscriber>(locale);
}

std::optional<AudioStreamFormat> SimSpeech::bestAvailableAudioFormat(const SpeechTranscriber&) {
  std::lock_guard g(lock_);
  return format_;
}

std::shared_ptr<SpeechAnalyzer> SimSpeech::makeAnalyzer(std::shared_ptr<SpeechTranscriber> module) {
  auto sim = std::dynamic_pointer_cast<SimTranscriber>(module);
  if (!sim) return nullptr;
  return std::make_shared<SimAnalyzer>(shared_from_this(), std::move(sim));
}

std::vector<std::string> SimSpeech::reservedLocales() {
  std::lock_guard g(lock_);
  return reserved_;
}

void SimSpeech::release(const std::string& locale) {
  {
    std::lock_guard g(lock_);
    std::erase(reserved_, locale);
  }
  note("release " + locale);
}

SpeechFailure SimSpeech::reserve(const std::string& locale, bool* newlyReserved) {
  std::optional<std::string> failure;
  bool added = false;
  {
    std::lock_guard g(lock_);
    failure = std::exchange(reserveFailure_, std::nullopt);
    if (!failure && std::find(reserved_.begin(), reserved_.end(), locale) == reserved_.end()) {
      reserved_.push_back(locale);
      added = true;
    }
  }
  note(failure ? "reserve " + locale + " failed" : "reserve " + locale);
  if (newlyReserved) *newlyReserved = added;
  return failure;
}

SpeechAssetStatus SimSpeech::statusOf(const std::string& locale) const {
  if (auto it = assets_.find(locale); it != assets_.end()) return it->second;
  return std::find(locales_.begin(), locales_.end(), locale) != locales_.end() ? SpeechAssetStatus::supported
                                                                                : SpeechAssetStatus::unsupported;
}

SpeechAssetStatus SimSpeech::status(const SpeechTranscriber& module) {
  SpeechAssetStatus s;
  {
    std::lock_guard g(lock_);
    s = statusOf(module.locale());
  }
  note("status " + module.locale() + " " + statusName(s));
  return s;
}

std::shared_ptr<AssetInstallationRequest> SimSpeech::assetInstallationRequest(const SpeechTranscriber& module,
                                                                               SpeechFailure* failure) {
  if (failure) failure->reset();
  std::optional<std::string> downloadFailure;
  corvane::HostClock::duration time;
  {
    std::lock_guard g(lock_);
    auto s = statusOf(module.locale());
    if (s == SpeechAssetStatus::installed || s == SpeechAssetStatus::unsupported) return nullptr;
    downloadFailure = std::exchange(downloadFailure_, std::nullopt);
    time = downloadTime_;
  }
  note("request " + module.locale());
  return std::make_shared<SimInstallation>(shared_from_this(), module.locale(), time, std::move(downloadFailure));
}

void SimSpeech::setAvailable(bool on) {
  std::lock_guard g(lock_);
  available_ = on;
}
void SimSpeech::setSupportedLocales(std::vector<std::string> locales) {
  std::lock_guard g(lock_);
  locales_ = std::move(locales);
}
void SimSpeech::setAssetStatus(const std::string& locale, SpeechAssetStatus status) {
  std::lock_guard g(lock_);
  assets_[locale] = status;
}
void SimSpeech::setReservedLocales(std::vector<std::string> locales) {
  std::lock_guard g(lock_);
  reserved_ = std::move(locales);
}
void SimSpeech::setDownloadTime(corvane::HostClock::duration d) {
  std::lock_guard g(lock_);
  downloadTime_ = d;
}
void SimSpeech::failNextDownload(std::string why) {
  std::lock_guard g(lock_);
  downloadFailure_ = std::move(why);
}
void SimSpeech::failNextReserve(std::string why) {
  std::lock_guard g(lock_);
  reserveFailure_ = std::move(why);
}
void SimSpeech::setAudioFormat(std::optional<AudioStreamFormat> format) {
  std::lock_guard g(lock_);
  format_ = format;
}
void SimSpeech::queueUtterance(SimUtterance utterance) {
  std::lock_guard g(lock_);
  utterances_.push_back(std::move(utterance));
}

SimUtterance SimSpeech::phrase(const std::vector<std::string>& words) {
  SimPhrase p;
  double at = 0.5;
  for (const auto& w : words) {
    p.words.push_back({w, at});
    at += 0.5;
  }
  p.end = at;
  return SimUtterance{{p}, std::nullopt, 0};
}

SimUtterance SimSpeech::takeUtterance() {
  std::lock_guard g(lock_);
  if (utterances_.empty()) return {};
  auto u = std::move(utterances_.front());
  utterances_.erase(utterances_.begin());
  return u;
}

std::vector<std::string> SimSpeech::journal() const {
  std::lock_guard g(lock_);
  return journal_;
}

void SimSpeech::note(std::string line) {
  std::lock_guard g(lock_);
  journal_.push_back(std::move(line));
}

std::optional<std::string> SimSpeech::load(const boost::json::object* scene) {
  if (!scene) return std::nullopt;
  auto texts = [](const boost::json::value* v) -> std::optional<std::vector<std::string>> {
    if (!v) return std::nullopt;
    if (!v->is_array()) return std::vector<std::string>{};
    std::vector<std::string> out;
    for (const auto& e : v->as_array())
      if (e.is_string()) out.emplace_back(e.as_string());
    return out;
  };
  const auto* v = scene->if_contains("available");
  if (v && !v->is_bool()) return std::string("speech.available is not a truth value");
  if (v) setAvailable(v->as_bool());
  if (auto l = texts(scene->if_contains("locales"))) setSupportedLocales(std::move(*l));
  if (auto l = texts(scene->if_contains("installed")))
    for (const auto& x : *l) setAssetStatus(x, SpeechAssetStatus::installed);
  if (auto l = texts(scene->if_contains("unsupported")))
    for (const auto& x : *l) setAssetStatus(x, SpeechAssetStatus::unsupported);
  if (auto l = texts(scene->if_contains("reserved"))) setReservedLocales(std::move(*l));
  if (const auto* d = scene->if_contains("downloadSeconds")) {
    if (!d->is_number()) return std::string("speech.downloadSeconds is not a number");
    setDownloadTime(std::chrono::duration_cast<corvane::HostClock::duration>(
        std::chrono::duration<double>(d->to_number<double>())));
  }
  if (const auto* f = scene->if_contains("format")) {
    if (f->is_null()) {
      setAudioFormat(std::nullopt);
    } else if (f->is_object()) {
      const auto& o = f->as_object();
      const auto* rate = o.if_contains("sampleRate");
      const auto* channels = o.if_contains("channels");
      if (!rate || !rate->is_number() || !channels || !channels->is_number())
        return std::string("speech.format needs sampleRate and channels");
      setAudioFormat(AudioStreamFormat{rate->to_number<double>(), channels->to_number<uint32_t>()});
    } else {
      return std::string("speech.format is not an object");
    }
  }
  return std::nullopt;
}

// ---- the synthesizer ----

SimSynthesizer::SimSynthesizer()
    : voices_{"en-US", "en-GB", "pt-BR", "pt-PT", "es-ES", "es-MX", "de-DE", "fr-FR", "it-IT"} {}

std::optional<SpeechVoice> SimSynthesizer::voice(const std::string& languageTag) const {
  std::lock_guard g(lock_);
  for (const auto& v : voices_)
    if (v == languageTag) return SpeechVoice{"sim." + v, v};
  // A bare language ("de") is served by the first voice of that language.
  if (languageTag.find_first_of("-_") == std::string::npos)
    for (const auto& v : voices_)
      if (languageOf(v) == languageTag) return SpeechVoice{"sim." + v, v};
  return std::nullopt;
}

void SimSynthesizer::speak(const SpeechUtterance& utterance) {
  std::size_t characters = 0;
  for (unsigned char c : utterance.text) characters += (c & 0xC0) != 0x80;
  std::lock_guard g(lock_);
  const auto now = corvane::HostClock::now();
  const auto length = std::chrono::duration_cast<corvane::HostClock::duration>(
      std::chrono::duration<double>(double(characters) / charactersPerSecond));
  // Utterances queue behind the one being spoken, as the system's do.
  endsAt_ = std::max(endsAt_, now) + length;
  journal_.push_back("speak " + (utterance.voice ? utterance.voice->language : std::string("default")) + " " +
                     std::to_string(characters));
  spoken_.push_back(utterance.text);
}

bool SimSynthesizer::isSpeaking() const {
  std::lock_guard g(lock_);
  return corvane::HostClock::now() < endsAt_;
}

void SimSynthesizer::stopSpeakingImmediately() {
  std::lock_guard g(lock_);
  endsAt_ = std::min(endsAt_, corvane::HostClock::now());
  journal_.push_back("stop");
}

void SimSynthesizer::setVoices(std::vector<std::string> tags) {
  std::lock_guard g(lock_);
  voices_ = std::move(tags);
}

std::vector<std::string> SimSynthesizer::journal() const {
  std::lock_guard g(lock_);
  return journal_;
}

std::vector<std::string> SimSynthesizer::spoken() const {
  std::lock_guard g(lock_);
  return spoken_;
}

}  // namespace platform::sim
