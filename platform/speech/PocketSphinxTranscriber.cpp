#include "platform/speech/PocketSphinxTranscriber.h"

#include <pocketsphinx.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

namespace platform {

namespace {

namespace fs = std::filesystem;

struct SphinxModel {
  fs::path hmm, lm, dict;
  static SphinxModel in(const fs::path& dir) {
    return {dir / "en-us", dir / "en-us.lm.bin", dir / "cmudict-en-us.dict"};
  }
  bool present() const {
    std::error_code ec;
    return fs::is_directory(hmm, ec) && fs::is_regular_file(lm, ec) && fs::is_regular_file(dict, ec);
  }
};

// The results of one module: kept until someone reads them, delivered on the
// worker's thread once read.
class SphinxTranscriber : public SpeechTranscriber {
 public:
  explicit SphinxTranscriber(std::string locale) : locale_(std::move(locale)) {}
  const std::string& locale() const override { return locale_; }

  void results(std::function<void(TranscriptionResult)> result, std::function<void(SpeechFailure)> ended) override {
    std::lock_guard order(delivery_);
    std::vector<TranscriptionResult> waiting;
    std::optional<SpeechFailure> end;
    {
      std::lock_guard g(lock_);
      resultSink_ = std::move(result);
      endSink_ = std::move(ended);
      waiting = std::exchange(waiting_, {});
      end = end_;
    }
    for (auto& r : waiting)
      if (resultSink_) resultSink_(std::move(r));
    if (end) deliverEnd(*end);
  }

  void give(TranscriptionResult r) {
    std::lock_guard order(delivery_);
    {
      std::lock_guard g(lock_);
      if (end_) return;
      if (!resultSink_) {
        waiting_.push_back(std::move(r));
        return;
      }
    }
    resultSink_(std::move(r));
  }

  void end(SpeechFailure failure) {
    std::lock_guard order(delivery_);
    {
      std::lock_guard g(lock_);
      if (end_) return;
      end_ = failure;
      if (!endSink_) return;
    }
    deliverEnd(failure);
  }

  bool ended() const {
    std::lock_guard g(lock_);
    return end_.has_value();
  }

 private:
  void deliverEnd(const SpeechFailure& failure) {
    std::function<void(SpeechFailure)> sink;
    {
      std::lock_guard g(lock_);
      sink = std::exchange(endSink_, nullptr);
    }
    if (sink) sink(failure);
  }

  std::string locale_;
  mutable std::mutex lock_;
  // Keeps results in order when the reader comes while the worker gives.
  std::mutex delivery_;
  std::function<void(TranscriptionResult)> resultSink_;
  std::function<void(SpeechFailure)> endSink_;
  std::vector<TranscriptionResult> waiting_;
  std::optional<SpeechFailure> end_;
};

// Any fed format to 16 kHz mono 16-bit, as the decoder takes it.
class SphinxResampler {
 public:
  ~SphinxResampler() { swr_free(&swr_); }

  // False when the format cannot be converted.
  bool convert(const AudioBuffer& buffer, std::vector<int16_t>& out) {
    out.clear();
    const auto frames = buffer.frames();
    if (frames == 0 || buffer.channels.empty()) return true;
    const auto& format = buffer.format;
    if (!(format.sampleRate > 0)) return false;
    // Channels are averaged into one before resampling.
    mono_.assign(frames, 0.0f);
    for (const auto& channel : buffer.channels)
      for (std::size_t i = 0; i < frames && i < channel.size(); ++i) mono_[i] += channel[i];
    const float scale = 1.0f / float(buffer.channels.size());
    if (format.sampleRate == PocketSphinxTranscription::sampleRate) {
      out.resize(frames);
      for (std::size_t i = 0; i < frames; ++i) out[i] = sample(mono_[i] * scale);
      return true;
    }
    for (auto& s : mono_) s *= scale;
    if (!swr_ || rate_ != format.sampleRate) {
      swr_free(&swr_);
      AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
      if (swr_alloc_set_opts2(&swr_, &mono, AV_SAMPLE_FMT_S16, int(PocketSphinxTranscription::sampleRate), &mono,
                              AV_SAMPLE_FMT_FLT, int(format.sampleRate), 0, nullptr) < 0 ||
          swr_init(swr_) < 0) {
        swr_free(&swr_);
        return false;
      }
      rate_ = format.sampleRate;
    }
    const int capacity = int(std::ceil(double(frames) * PocketSphinxTranscription::sampleRate / rate_)) + 64;
    out.resize(std::size_t(capacity));
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(mono_.data())};
    uint8_t* o[1] = {reinterpret_cast<uint8_t*>(out.data())};
    const int n = swr_convert(swr_, o, capacity, in, int(frames));
    if (n < 0) return false;
    out.resize(std::size_t(n));
    return true;
  }

 private:
  static int16_t sample(float v) { return int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)); }
  SwrContext* swr_ = nullptr;
  double rate_ = 0;
  std::vector<float> mono_;
};

// The decoder's side of an analysis, shared with its worker thread so that
// the analyzer may go away (even from that thread) while the worker ends.
struct SphinxRun {
  SphinxModel model;
  std::shared_ptr<SphinxTranscriber> module;

  std::mutex lock;
  std::condition_variable wake;
  bool fed = false;  // the queue told of a buffer or its end
  bool finalizing = false;
  bool cancelled = false;
  std::shared_ptr<AnalyzerInputQueue> input;
  std::function<void(SpeechFailure)> runDone;
  std::function<void(SpeechFailure)> finalizeDone;
  std::function<void()> cancelDone;

  // ---- the worker's own ----
  ps_decoder_t* decoder = nullptr;
  cmd_ln_t* config = nullptr;
  SphinxResampler resampler;
  std::vector<int16_t> samples;
  bool inSpeech = false;
  std::string lastPartial;
  std::size_t sinceHypothesis = 0;
  // A partial hypothesis is a search backtrace: asked for every quarter second of speech, not every chunk.
  static constexpr std::size_t hypothesisEvery = std::size_t(PocketSphinxTranscription::sampleRate / 4);

  ~SphinxRun() {
    if (decoder) ps_free(decoder);
    if (config) cmd_ln_free_r(config);
  }

  std::optional<std::string> load() {
    const auto hmm = model.hmm.string(), lm = model.lm.string(), dict = model.dict.string();
    config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict", dict.c_str(),
                         "-logfn", "/dev/null", nullptr);
    if (!config) return "The speech recognizer's settings were refused.";
    decoder = ps_init(config);
    if (!decoder) return "The speech recognizer could not load its US English model.";
    if (ps_start_utt(decoder) < 0) return "The speech recognizer did not start.";
    return std::nullopt;
  }

  std::string hypothesis() {
    int32_t score = 0;
    const char* h = ps_get_hyp(decoder, &score);
    return h ? std::string(h) : std::string();
  }

  // Ends the decoder's utterance: its text as a final result, when it has one.
  void settle() {
    ps_end_utt(decoder);
    auto text = hypothesis();
    if (!text.empty()) module->give({std::move(text), true});
    lastPartial.clear();
    sinceHypothesis = 0;
    inSpeech = false;
    ps_start_utt(decoder);
  }

  void decode(const AudioBuffer& buffer) {
    if (!resampler.convert(buffer, samples)) return;  // an unreadable buffer is dropped
    constexpr std::size_t chunk = 1024;
    for (std::size_t at = 0; at < samples.size(); at += chunk) {
      const std::size_t n = std::min(chunk, samples.size() - at);
      ps_process_raw(decoder, samples.data() + at, n, FALSE, FALSE);
      const bool speech = ps_get_in_speech(decoder) != 0;
      if (speech) {
        inSpeech = true;
        sinceHypothesis += n;
        if (sinceHypothesis >= hypothesisEvery) {
          sinceHypothesis = 0;
          auto text = hypothesis();
          if (!text.empty() && text != lastPartial) {
            lastPartial = text;
            module->give({std::move(text), false});
          }
        }
      } else if (inSpeech) {
        settle();  // voice activity settled after speech
      }
    }
  }

  void drain() {
    while (auto b = input->next()) {
      {
        std::lock_guard g(lock);
        if (cancelled) return;
      }
      decode(*b);
    }
  }

  static void work(std::shared_ptr<SphinxRun> self) {
    if (auto failure = self->load()) {
      self->module->end(failure);
      std::function<void(SpeechFailure)> done;
      {
        std::lock_guard g(self->lock);
        done = std::exchange(self->runDone, nullptr);
      }
      if (done) done(failure);
      self->waitForEnd(failure);
      return;
    }
    bool runEnded = false;
    for (;;) {
      bool finalize = false, cancel = false;
      {
        std::unique_lock g(self->lock);
        self->wake.wait(g, [&] { return self->fed || self->finalizing || self->cancelled; });
        self->fed = false;
        finalize = self->finalizing;
        cancel = self->cancelled;
      }
      if (cancel) break;
      self->drain();
      if (!runEnded && self->input->drained()) {
        // Everything fed is in: the last stretch is final, whether or not its silence came.
        if (self->inSpeech || !self->hypothesis().empty()) self->settle();
        runEnded = true;
        self->endRun(std::nullopt);
      }
      if (finalize) {
        if (!runEnded && (self->inSpeech || !self->hypothesis().empty())) self->settle();
        break;
      }
    }
    self->finish();
  }

  void endRun(SpeechFailure failure) {
    std::function<void(SpeechFailure)> done;
    {
      std::lock_guard g(lock);
      done = std::exchange(runDone, nullptr);
    }
    if (done) done(failure);
  }

  // The results end; whoever asked for the end is told.
  void finish() {
    if (input) input->onReady(nullptr);
    module->end(std::nullopt);
    endRun(std::nullopt);
    std::function<void(SpeechFailure)> finalized;
    std::function<void()> cancelledDone;
    {
      std::lock_guard g(lock);
      finalized = std::exchange(finalizeDone, nullptr);
      cancelledDone = std::exchange(cancelDone, nullptr);
    }
    if (finalized) finalized(std::nullopt);
    if (cancelledDone) cancelledDone();
  }

  // After a failed load: answers the finalize or cancel that comes.
  void waitForEnd(const SpeechFailure& failure) {
    std::unique_lock g(lock);
    wake.wait(g, [&] { return finalizing || cancelled; });
    auto finalized = std::exchange(finalizeDone, nullptr);
    auto cancelledDone = std::exchange(cancelDone, nullptr);
    g.unlock();
    if (input) input->onReady(nullptr);
    if (finalized) finalized(failure);
    if (cancelledDone) cancelledDone();
  }
};

class SphinxAnalyzer : public SpeechAnalyzer {
 public:
  SphinxAnalyzer(SphinxModel model, std::shared_ptr<SphinxTranscriber> module) : run_(std::make_shared<SphinxRun>()) {
    run_->model = std::move(model);
    run_->module = std::move(module);
  }

  ~SphinxAnalyzer() override {
    {
      std::lock_guard g(run_->lock);
      run_->cancelled = true;
    }
    run_->wake.notify_all();
    if (!worker_.joinable()) return;
    // The last holder may be a completion running on the worker itself.
    if (worker_.get_id() == std::this_thread::get_id()) worker_.detach();
    else worker_.join();
  }

  void start(std::shared_ptr<AnalyzerInputQueue> input, std::function<void(SpeechFailure)> done) override {
    if (worker_.joinable() || !input) {
      if (done) done(std::string("The analysis has already started."));
      return;
    }
    run_->input = input;
    run_->runDone = std::move(done);
    std::weak_ptr<SphinxRun> weak = run_;
    // On the feeding thread: a flag and a wake-up, never a wait for the decoder.
    input->onReady([weak] {
      auto run = weak.lock();
      if (!run) return;
      {
        std::lock_guard g(run->lock);
        run->fed = true;
      }
      run->wake.notify_one();
    });
    {
      std::lock_guard g(run_->lock);
      run_->fed = true;  // buffers fed before the start
    }
    worker_ = std::thread(&SphinxRun::work, run_);
  }

  void finalizeAndFinishThroughEndOfInput(std::function<void(SpeechFailure)> done) override {
    if (!worker_.joinable()) {
      run_->module->end(std::nullopt);
      if (done) done(std::nullopt);
      return;
    }
    {
      std::lock_guard g(run_->lock);
      run_->finalizing = true;
      run_->finalizeDone = std::move(done);
    }
    run_->wake.notify_all();
  }

  void cancelAndFinishNow(std::function<void()> done) override {
    if (!worker_.joinable()) {
      run_->module->end(std::nullopt);
      if (done) done();
      return;
    }
    {
      std::lock_guard g(run_->lock);
      run_->cancelled = true;
      run_->cancelDone = std::move(done);
    }
    run_->wake.notify_all();
  }

 private:
  std::shared_ptr<SphinxRun> run_;
  std::thread worker_;
};

}  // namespace

PocketSphinxTranscription::PocketSphinxTranscription(std::filesystem::path modelDir) : modelDir_(std::move(modelDir)) {}

bool PocketSphinxTranscription::modelInstalled() const { return SphinxModel::in(modelDir_).present(); }

bool PocketSphinxTranscription::available() const { return true; }

std::vector<std::string> PocketSphinxTranscription::supportedLocales() { return {locale}; }

std::shared_ptr<SpeechTranscriber> PocketSphinxTranscription::makeTranscriber(const std::string& l) {
  return std::make_shared<SphinxTranscriber>(l);
}

std::optional<AudioStreamFormat> PocketSphinxTranscription::bestAvailableAudioFormat(const SpeechTranscriber&) {
  return AudioStreamFormat{sampleRate, 1};
}

std::shared_ptr<SpeechAnalyzer> PocketSphinxTranscription::makeAnalyzer(std::shared_ptr<SpeechTranscriber> module) {
  auto own = std::dynamic_pointer_cast<SphinxTranscriber>(module);
  if (!own) return nullptr;
  return std::make_shared<SphinxAnalyzer>(SphinxModel::in(modelDir_), std::move(own));
}

std::vector<std::string> PocketSphinxTranscription::reservedLocales() {
  std::lock_guard g(lock_);
  return reserved_;
}

void PocketSphinxTranscription::release(const std::string& l) {
  std::lock_guard g(lock_);
  std::erase(reserved_, l);
}

SpeechFailure PocketSphinxTranscription::reserve(const std::string& l, bool* newlyReserved) {
  std::lock_guard g(lock_);
  const bool fresh = std::find(reserved_.begin(), reserved_.end(), l) == reserved_.end();
  if (fresh) reserved_.push_back(l);
  if (newlyReserved) *newlyReserved = fresh;
  return std::nullopt;
}

SpeechAssetStatus PocketSphinxTranscription::status(const SpeechTranscriber& module) {
  if (module.locale() != locale) return SpeechAssetStatus::unsupported;
  return modelInstalled() ? SpeechAssetStatus::installed : SpeechAssetStatus::unsupported;
}

std::shared_ptr<AssetInstallationRequest> PocketSphinxTranscription::assetInstallationRequest(
    const SpeechTranscriber& module, SpeechFailure* failure) {
  // Nothing downloads here: the model comes with the system's package.
  if (failure && status(module) != SpeechAssetStatus::installed)
    *failure = module.locale() == locale ? "The US English speech model is not installed (pocketsphinx-en-us)."
                                         : "On-device transcription here knows US English only.";
  return nullptr;
}

}  // namespace platform
