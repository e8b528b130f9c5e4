#include "TethraKit/Voice/AnalyzerSession.h"

extern "C" {
#include <libswresample/swresample.h>
}

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "TethraKit/Client/KitBackground.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Voice/VoiceInput.h"
#include "TethraKit/Voice/VoiceValues.h"
#include "platform/LanguageRecognition.h"

namespace tethra {

// ---- snapshots ----

void TextSnapshots::yield(std::string text) {
  if (finished_) return;
  if (reader_) reader_(text);
  else waiting_.push_back(std::move(text));
}

void TextSnapshots::finish() {
  if (finished_) return;
  finished_ = true;
  if (reader_ && ended_) std::exchange(ended_, nullptr)();
}

void TextSnapshots::read(std::function<void(const std::string&)> snapshot, std::function<void()> ended) {
  reader_ = std::move(snapshot);
  ended_ = std::move(ended);
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (const auto& t : waiting)
    if (reader_) reader_(t);
  if (finished_ && ended_) std::exchange(ended_, nullptr)();
}

// ---- the system's speech facilities ----

namespace KitSpeech {

namespace {
Facilities& current() {
  static Facilities f;
  return f;
}
}  // namespace

const Facilities& installed() { return current(); }
void install(Facilities facilities) { current() = std::move(facilities); }
std::unique_ptr<platform::LanguageRecognizer> recognizer() {
  if (current().recognizer)
    if (auto r = current().recognizer()) return r;
  return platform::makeWordListLanguageRecognizer();
}

}  // namespace KitSpeech

// ---- the pump ----

struct TapPump::Converter {
  SwrContext* swr = nullptr;
  Converter(platform::AudioStreamFormat from, platform::AudioStreamFormat to)
      : swr(makeResampler(from, to.sampleRate, to.channels, true)) {}
  ~Converter() { swr_free(&swr); }
  static constexpr uint32_t maxChannels = 64;
};

TapPump::TapPump(platform::AudioStreamFormat from, platform::AudioStreamFormat to,
                 std::shared_ptr<platform::AnalyzerInputQueue> into, VoiceSession::Level level)
    : from_(from), target_(to), continuation_(std::move(into)), level_(std::move(level)) {
  if (!(from == to)) converter_ = std::make_unique<Converter>(from, to);
}

TapPump::~TapPump() = default;

int TapPump::capacity(double targetRate, int64_t frames, double sourceRate) {
  return int(targetRate * double(frames) / sourceRate) + 32;
}

void TapPump::feed(const platform::AudioBuffer& buffer) {
  const float level = buffer.channels.empty() ? 0.0f : VoiceLevel::normalized(VoiceLevel::rms(buffer.channels.front()));
  if (level_) level_(level);
  auto converted = convert(buffer);
  if (!converted) return;
  continuation_->yield(std::move(*converted));
}

std::optional<platform::AudioBuffer> TapPump::convert(const platform::AudioBuffer& buffer) {
  const std::size_t frames = buffer.frames();
  if (frames == 0) return std::nullopt;
  // Only buffers of the announced format, every channel as long as the first.
  if (!(buffer.format == from_) || buffer.channels.size() != from_.channels) return std::nullopt;
  for (const auto& c : buffer.channels)
    if (c.size() != frames) return std::nullopt;
  if (!converter_) return buffer;
  auto* swr = converter_->swr;
  if (!swr || from_.channels > Converter::maxChannels ||
      target_.channels > Converter::maxChannels)
    return std::nullopt;
  const int room = capacity(target_.sampleRate, int64_t(frames), from_.sampleRate);
  if (room <= 0) return std::nullopt;
  platform::AudioBuffer out{target_, std::vector<std::vector<float>>(target_.channels)};
  const uint8_t* in[Converter::maxChannels];
  uint8_t* planes[Converter::maxChannels];
  for (uint32_t c = 0; c < from_.channels; ++c) in[c] = reinterpret_cast<const uint8_t*>(buffer.channels[c].data());
  for (uint32_t c = 0; c < target_.channels; ++c) {
    out.channels[c].resize(std::size_t(room));
    planes[c] = reinterpret_cast<uint8_t*>(out.channels[c].data());
  }
  const int made = swr_convert(swr, planes, room, in, int(frames));
  if (made <= 0) return std::nullopt;
  for (auto& c : out.channels) c.resize(std::size_t(made));
  return out;
}

// ---- the session ----

AnalyzerSession::AnalyzerSession(boost::asio::io_context& main, std::shared_ptr<platform::SpeechTranscriber> transcriber,
                                 std::shared_ptr<platform::SpeechAnalyzer> analyzer, platform::AudioStreamFormat format)
    : main_(main), transcriber_(std::move(transcriber)), analyzer_(std::move(analyzer)), format_(format) {}

void AnalyzerSession::ensureAssets(platform::SpeechTranscription& speech, const platform::SpeechTranscriber& module,
                                   const std::string& locale, Done done) {
  const auto reserved = speech.reservedLocales();
  bool held = false;
  for (const auto& r : reserved) {
    if (r == locale) held = true;
    else speech.release(r);
  }
  if (!held)
    if (auto failure = speech.reserve(locale)) return done(VoiceSessionError::platform(*failure));
  switch (speech.status(module)) {
    case platform::SpeechAssetStatus::unsupported: return done(VoiceSessionError::of({VoiceError::Kind::noAudioFormat}));
    case platform::SpeechAssetStatus::installed: return done(std::nullopt);
    default: break;
  }
  platform::SpeechFailure failure;
  auto request = speech.assetInstallationRequest(module, &failure);
  if (failure) return done(VoiceSessionError::platform(*failure));
  if (!request) return done(std::nullopt);
  // No progress and no time-out: creation waits for the whole download.
  request->downloadAndInstall([request, done = std::move(done)](platform::SpeechFailure f) {
    done(f ? std::optional(VoiceSessionError::platform(*f)) : std::nullopt);
  });
}

void AnalyzerSession::make(boost::asio::io_context& main, std::shared_ptr<platform::SpeechTranscription> speech,
                           const std::string& locale, Made done) {
  auto answer = [&main, done = std::move(done)](std::variant<std::shared_ptr<AnalyzerSession>, VoiceSessionError> r) {
    boost::asio::post(main, [done, r = std::move(r)] { done(r); });
  };
  if (!speech) return answer(VoiceSessionError::of({VoiceError::Kind::noAudioFormat}));
  // The heavy part (the transcriber, its model, the format, the analyzer) runs off the main strand
  // at the user-initiated level, the owner waiting to speak; the answer comes back on `main`.
  KitBackground::once(main, "vorn.speech.make", corvane::QueuePriority::userInitiated,
                      [&main, speech = std::move(speech), locale, answer = std::move(answer)] {
                        auto transcriber = speech->makeTranscriber(locale);
                        if (!transcriber) return answer(VoiceSessionError::of({VoiceError::Kind::noAudioFormat}));
                        ensureAssets(*speech, *transcriber, locale,
                                     [&main, speech, transcriber, answer](std::optional<VoiceSessionError> failed) {
                                       if (failed) return answer(*failed);
                                       auto format = speech->bestAvailableAudioFormat(*transcriber);
                                       auto analyzer = format ? speech->makeAnalyzer(transcriber) : nullptr;
                                       if (!format || !analyzer)
                                         return answer(VoiceSessionError::of({VoiceError::Kind::noAudioFormat}));
                                       answer(std::make_shared<AnalyzerSession>(main, transcriber, analyzer, *format));
                                     });
                      });
}

std::variant<std::shared_ptr<TapPump>, VoiceSessionError> AnalyzerSession::start(platform::AudioStreamFormat inputFormat,
                                                                                 Level level) {
  // A session serves one utterance: a second start would orphan the first
  // queue and collector, so it fails and leaves the first running.
  if (input_ || partials_.finished()) return VoiceSessionError::platform(std::string(alreadyStarted));
  if (inputFormat.channels == 0 || !(inputFormat.sampleRate > 0))
    return VoiceSessionError::of({VoiceError::Kind::noMicrophone});
  input_ = std::make_shared<platform::AnalyzerInputQueue>();
  auto pump = std::make_shared<TapPump>(inputFormat, format_, input_, std::move(level));

  const uint64_t run = ++collecting_;
  collectorRunning_ = true;
  std::weak_ptr<AnalyzerSession> weak = weak_from_this();
  auto* main = &main_;
  transcriber_->results(
      [weak, main, run](platform::TranscriptionResult r) {
        boost::asio::post(*main, [weak, run, r = std::move(r)] {
          auto self = weak.lock();
          if (!self || self->collecting_ != run) return;
          self->collect(r);
        });
      },
      [weak, main, run](platform::SpeechFailure failure) {
        boost::asio::post(*main, [weak, run, failure] {
          auto self = weak.lock();
          if (!self || self->collecting_ != run) return;
          self->collectorRunning_ = false;
          if (failure) self->resultsFailed();
        });
      });
  boost::asio::post(main_, [analyzer = analyzer_, input = input_] {
    analyzer->start(input, [](platform::SpeechFailure) {});  // a failed run shows as the results' end
  });
  return pump;
}

std::optional<VoiceSessionError> AnalyzerSession::attach(platform::AudioEngine& engine, Level level) {
  auto started = start(engine.inputFormat(), std::move(level));
  if (auto* e = std::get_if<VoiceSessionError>(&started)) return *e;
  auto pump = std::get<std::shared_ptr<TapPump>>(started);
  engine.installTap(tapFrames, [pump](const platform::AudioBuffer& b) { pump->feed(b); });
  return std::nullopt;
}

std::variant<VoiceSession::Feeder, VoiceSessionError> AnalyzerSession::feeder(platform::AudioStreamFormat inputFormat) {
  auto started = start(inputFormat);
  if (auto* e = std::get_if<VoiceSessionError>(&started)) return *e;
  auto pump = std::get<std::shared_ptr<TapPump>>(started);
  return Feeder([pump](const platform::AudioBuffer& b) { pump->feed(b); });
}

void AnalyzerSession::collect(const platform::TranscriptionResult& result) {
  if (result.isFinal) {
    if (!finalText_.empty() && !result.text.empty()) finalText_ += ' ';
    finalText_ += result.text;
    volatileText_.clear();
  } else {
    volatileText_ = result.text;
  }
  partials_.yield(currentText());
}

void AnalyzerSession::resultsFailed() { partials_.yield(currentText()); }

std::string AnalyzerSession::currentText() const {
  if (finalText_.empty()) return volatileText_;
  if (volatileText_.empty()) return finalText_;
  return finalText_ + " " + volatileText_;
}

void AnalyzerSession::closeInput() {
  if (input_) input_->finish();
}

void AnalyzerSession::finish(std::function<void(std::string)> text) {
  closeInput();
  auto self = shared_from_this();
  analyzer_->finalizeAndFinishThroughEndOfInput([self, text = std::move(text)](platform::SpeechFailure) {
    // A failure to finalise still gives the text collected so far.
    boost::asio::post(self->main_, [self, text] {
      ++self->collecting_;
      self->collectorRunning_ = false;
      self->partials_.finish();
      if (text) text(self->currentText());
    });
  });
}

void AnalyzerSession::cancel() {
  closeInput();
  ++collecting_;
  collectorRunning_ = false;
  partials_.finish();
  boost::asio::post(main_, [analyzer = analyzer_] { analyzer->cancelAndFinishNow([] {}); });
}

// ---- the factory ----

namespace VoiceSessions {

void make(boost::asio::io_context& main, std::function<void(std::shared_ptr<VoiceSession>)> done) {
  auto speech = KitSpeech::installed().transcription;
  if (!speech || !speech->available()) {
    boost::asio::post(main, [done = std::move(done)] { done(nullptr); });
    return;
  }
  const auto locale = VoiceInput::preferredLocale();
  AnalyzerSession::make(main, speech, locale, [done = std::move(done)](auto made) {
    if (auto* e = std::get_if<VoiceSessionError>(&made)) {
      ViewerLog::log("voz · sem transcrição no aparelho · " + e->description);
      return done(nullptr);
    }
    done(std::get<std::shared_ptr<AnalyzerSession>>(made));
  });
}

}  // namespace VoiceSessions

}  // namespace tethra
