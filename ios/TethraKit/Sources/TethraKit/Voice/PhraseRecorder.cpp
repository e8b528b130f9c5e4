#include "TethraKit/Voice/PhraseRecorder.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <optional>
#include <utility>

#include "CorvaneCore/Async.h"

#include "TethraKit/Client/MirrorClientTabState.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Voice/LiveAudio.h"
#include "TethraKit/Voice/VoiceSession.h"

namespace tethra {

struct PhraseRecorder::AudioStop {
  std::mutex lock;
  bool done = false;
  void run(LiveAudio& audio) {
    std::lock_guard g(lock);
    if (std::exchange(done, true)) return;
    audio.stop();
  }
};

std::shared_ptr<PhraseRecorder> PhraseRecorder::make(boost::asio::io_context& main, Services services) {
  return std::shared_ptr<PhraseRecorder>(new PhraseRecorder(main, std::move(services)));
}

PhraseRecorder::PhraseRecorder(boost::asio::io_context& main, Services services)
    : main_(main), services_(std::move(services)), audioStop_(std::make_shared<AudioStop>()) {}

PhraseRecorder::~PhraseRecorder() {
  if (session_) session_->cancel();
  if (audio_) {
    audio_->setSidecar({});
    audioStop_->run(*audio_);  // at once unless the stop task already did it, never beside it
  }
  stopQueue_.reset();  // its thread ends; a stop it still held is done above
}

void PhraseRecorder::log(std::string_view line) const {
  if (services_.log) services_.log(line);
  else ViewerLog::log(line);
}

void PhraseRecorder::start() {
  if (started_) return;
  started_ = true;
  auto permission = services_.permission ? services_.permission : MicPermission::refusing();
  permission->request([weak = weak_from_this(), main = &main_](bool granted) {
    boost::asio::post(*main, [weak, granted] {
      if (auto self = weak.lock()) self->permitted(granted);
    });
  });
}

void PhraseRecorder::permitted(bool granted) {
  if (!granted) return end(PhraseResult::failed(std::string(micRefused)));
  {
    std::lock_guard g(lock_);
    if (state_.ended) return;
  }
  if (!services_.audio) return end(PhraseResult::failed(VoiceError{VoiceError::Kind::noMicrophone}.description()));
  audio_ = LiveAudio::make(services_.audio, services_.defaults);
  if (services_.log) audio_->onLog = services_.log;
  std::weak_ptr<PhraseRecorder> weak = weak_from_this();
  if (auto failure = audio_->start([weak](std::vector<uint8_t> pcm16, float level) {
        if (auto self = weak.lock()) self->captured(pcm16, level);
      })) {
    audio_->stop();
    return end(PhraseResult::failed(failure->voiceError ? failure->voiceError->description() : failure->text));
  }
  bool ended;
  {
    std::lock_guard g(lock_);
    ended = state_.ended;
  }
  if (ended) {
    audio_->stop();
    return;
  }
  transcribe();
}

void PhraseRecorder::captured(const std::vector<uint8_t>& pcm16, float level) {
  std::optional<PhraseResult> result;
  {
    std::lock_guard g(lock_);
    if (!state_.ended) {
      auto& take = state_;
      for (std::size_t i = 0; i + 1 < pcm16.size(); i += 2)
        take.samples.push_back(int16_t(uint16_t(pcm16[i]) | uint16_t(pcm16[i + 1]) << 8));
      const double t = double(take.samples.size()) / rate;
      take.endpoint = take.endpoint.hearing(level, t);
      if (!take.holdsForWords) {
        if (take.endpoint.state == PhraseEndpoint::State::done)
          result = PhraseResult::phrase(take.samples, take.endpoint.spokenSeconds);
        else if (take.endpoint.state == PhraseEndpoint::State::nothingHeard)
          result = PhraseResult::nothingHeard();
      } else if (t >= PhraseEndpoint::longest) {
        result = PhraseResult::phrase(take.samples, t);
      }
      if (result) take.ended = true;
    }
  }
  boost::asio::post(main_, [weak = weak_from_this(), level, result = std::move(result)]() mutable {
    auto self = weak.lock();
    if (!self) return;
    self->onLevel(level);
    if (result) {
      self->stop();
      self->onEnd(std::move(*result));
    }
  });
}

void PhraseRecorder::transcribe() {
  auto done = [weak = weak_from_this()](std::shared_ptr<VoiceSession> session) {
    if (auto self = weak.lock()) self->transcriberMade(std::move(session));
    else if (session) session->cancel();
  };
  if (services_.makeTranscriber) services_.makeTranscriber(std::move(done));
  else VoiceSessions::make(main_, std::move(done));
}

void PhraseRecorder::transcriberMade(std::shared_ptr<VoiceSession> session) {
  if (!session) {
    log("voz · cadastro · sem reconhecimento no aparelho · avança pela pausa");
    return;
  }
  bool ended;
  {
    std::lock_guard g(lock_);
    ended = state_.ended;
  }
  auto format = audio_ ? audio_->inputFormat() : std::nullopt;
  if (ended || !format) return session->cancel();
  auto feeder = session->feeder(*format);
  if (!std::holds_alternative<VoiceSession::Feeder>(feeder)) return session->cancel();
  session_ = session;
  audio_->setSidecar(std::get<VoiceSession::Feeder>(std::move(feeder)));
  auto listening = std::make_shared<bool>(true);
  listening_ = listening;
  session->partials().read([weak = weak_from_this(), listening](const std::string& text) {
    auto self = weak.lock();
    if (self && *listening) self->onWords(text);
  });
}

void PhraseRecorder::finish() {
  PhraseResult result;
  {
    std::lock_guard g(lock_);
    if (state_.ended) return;
    state_.ended = true;
    // By hand the take is its whole length, silences included.
    result = state_.samples.empty() ? PhraseResult::nothingHeard()
                                    : PhraseResult::phrase(state_.samples, double(state_.samples.size()) / rate);
  }
  stop();
  onEnd(std::move(result));
}

void PhraseRecorder::holdForWords() {
  std::lock_guard g(lock_);
  state_.holdsForWords = true;
}

void PhraseRecorder::stop() {
  {
    std::lock_guard g(lock_);
    state_.ended = true;
  }
  if (listening_) *listening_ = false;
  listening_.reset();
  if (audio_) audio_->setSidecar({});
  if (auto session = std::exchange(session_, nullptr)) session->cancel();
  // The engine stops in a task of utility priority off the main strand, so neither the caller nor the
  // strand waits on it.
  if (auto audio = audio_) {
    if (!stopQueue_) stopQueue_ = std::make_unique<corvane::SerialQueue>(main_, "vorn.phrase.stop", corvane::QueuePriority::utility);
    stopQueue_->post([audio, once = audioStop_] { once->run(*audio); });
  }
}

void PhraseRecorder::end(PhraseResult result) {
  {
    std::lock_guard g(lock_);
    if (state_.ended) return;
    state_.ended = true;
  }
  boost::asio::post(main_, [weak = weak_from_this(), result = std::move(result)]() mutable {
    auto self = weak.lock();
    if (!self) return;
    self->stop();
    self->onEnd(std::move(result));
  });
}

}  // namespace tethra
