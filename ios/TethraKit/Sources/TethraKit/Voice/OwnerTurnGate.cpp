#include "TethraKit/Voice/OwnerTurnGate.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <cstdio>

#include "CorvaneCore/Async.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Voice/OwnerVoice.h"
#include "TethraKit/Voice/SentAudio.h"
#include "TethraKit/Voice/VoiceEmbedding.h"
#include "CorvaneCore/Format.h"

namespace tethra {

namespace {

std::string id6(const std::string& itemId) { return itemId.size() > 6 ? itemId.substr(itemId.size() - 6) : itemId; }

std::string fixed(double value, int digits) { return corvane::Format::printfC("%.*f", digits, value); }

}  // namespace

std::shared_ptr<OwnerTurnGate> OwnerTurnGate::make(boost::asio::io_context& main, std::shared_ptr<OwnerVoice> voice,
                                                   std::shared_ptr<SentAudio> sent) {
  return std::shared_ptr<OwnerTurnGate>(new OwnerTurnGate(main, std::move(voice), std::move(sent)));
}

OwnerTurnGate::OwnerTurnGate(boost::asio::io_context& main, std::shared_ptr<OwnerVoice> voice,
                             std::shared_ptr<SentAudio> sent)
    : main_(main), voice_(std::move(voice)), sent_(std::move(sent)) {}

void OwnerTurnGate::log(std::string_view line) const {
  if (onLog) onLog(line);
  else ViewerLog::log(line);
}

void OwnerTurnGate::activate(bool on) {
  if (on == isActive_) return;
  isActive_ = on;
  if (on) voice_->prepare();
  log(on ? "voz · portão ligado: só a voz cadastrada" : "voz · portão desligado");
}

void OwnerTurnGate::reset() {
  ++generation_;
  startMs_.reset();
  endMs_.reset();
  sentAtStop_.reset();
  pending_.clear();
  ignored_.clear();
}

void OwnerTurnGate::speechStarted(std::optional<int64_t> atMs, bool herVoiceOn) {
  startMs_ = atMs;
  endMs_.reset();
  sentAtStop_.reset();
  if (isActive_ && herVoiceOn && atMs)
    watchBargeIn(*atMs, generation_, corvane::SleepCountingClock::now() + bargeInWatchLimit);
}

void OwnerTurnGate::speechStopped(std::optional<int64_t> audioEndMs) {
  endMs_ = audioEndMs;
  sentAtStop_ = sent_->endMs();
}

std::optional<std::vector<int16_t>> OwnerTurnGate::turnSamples() {
  if (!startMs_) return std::nullopt;
  const int64_t sentEnd = sentAtStop_ ? *sentAtStop_ : sent_->endMs();
  const int64_t end = endMs_ ? *endMs_ : sentEnd - assumedSilenceMs;
  const int64_t drift = sentEnd - end;
  if (drift >= 0 && drift <= largestDriftMs) return sent_->slice(*startMs_, end);
  log("voz · portão · relógio do serviço a " + std::to_string(drift) + " ms do enviado · recorte pelo fim do enviado");
  const int64_t length = std::max<int64_t>(0, end - *startMs_);
  return sent_->slice(sentEnd - assumedSilenceMs - length, sentEnd - assumedSilenceMs);
}

bool OwnerTurnGate::committed(const std::string& itemId) {
  if (!isActive_) return false;
  const auto& print = voice_->voiceprint();
  if (!print) return false;
  auto samples = turnSamples();
  if (!samples) {
    log("voz · portão · turno " + id6(itemId) + " sem áudio para conferir · segue como antes");
    return false;
  }
  pending_[itemId] = Pending{};
  const double seconds = double(samples->size()) / double(SentAudio::sampleRate);
  check(itemId, std::move(*samples), print->current, seconds);
  return true;
}

void OwnerTurnGate::check(std::string itemId, std::vector<int16_t> samples, std::vector<float> current, double seconds) {
  const uint64_t generation = generation_;
  std::weak_ptr<OwnerTurnGate> weak = weak_from_this();
  boost::asio::io_context& main = main_;
  voice_->embedder().vector(std::move(samples), false, [weak, generation, itemId = std::move(itemId),
                                                        current = std::move(current), seconds,
                                                        &main](VoiceEmbedding::VectorResult result) mutable {
    boost::asio::post(main, [weak, generation, itemId = std::move(itemId), current = std::move(current), seconds,
                             result = std::move(result)]() mutable {
      auto self = weak.lock();
      if (!self || self->generation_ != generation) return;
      if (auto* vector = std::get_if<std::vector<float>>(&result)) {
        float score = VoiceVector::cosine(*vector, current);
        if (score >= VoiceGate::threshold) {
          self->voice_->learn(*vector, score, seconds);
          self->decide(itemId, VoiceVerdict::owner(score), seconds);
        } else if (seconds < VoiceGate::shortTurnSeconds) {
          self->decide(itemId, VoiceVerdict::needsWords(score), seconds);
        } else {
          self->decide(itemId, VoiceVerdict::other(score), seconds);
        }
        return;
      }
      const auto& error = std::get<VoiceprintError>(result);
      if (error.kind == VoiceprintError::Kind::tooShort) {
        self->decide(itemId, VoiceVerdict::needsWords(0), seconds);
        return;
      }
      self->log("voz · portão · turno " + id6(itemId) + " sem nota (" + error.description() + ") · segue como antes");
      self->finish(itemId, true);
    });
  });
}

void OwnerTurnGate::decide(const std::string& itemId, VoiceVerdict verdict, double seconds) {
  auto it = pending_.find(itemId);
  if (it == pending_.end()) return;
  it->second.verdict = verdict;
  const char* label = verdict.kind == VoiceVerdict::Kind::owner   ? "dono"
                      : verdict.kind == VoiceVerdict::Kind::other ? "outra voz"
                                                                  : "curto, espera as palavras";
  log("voz · portão · turno " + id6(itemId) + " · " + fixed(seconds, 1) + " s · nota " + fixed(verdict.score, 2) +
      " · " + label);
  switch (verdict.kind) {
    case VoiceVerdict::Kind::owner: finish(itemId, true); return;
    case VoiceVerdict::Kind::other: finish(itemId, false); return;
    case VoiceVerdict::Kind::needsWords: break;
  }
  const Pending& p = it->second;
  if (p.words) {
    settleByWords(itemId);
    return;
  }
  if (p.failed) {
    finish(itemId, false);
    return;
  }
  const uint64_t generation = generation_;
  corvane::scheduleCountingSleep(main_.get_executor(), wordsWait, [weak = weak_from_this(), generation, itemId] {
    auto self = weak.lock();
    if (!self || self->generation_ != generation || !self->pending_.count(itemId)) return;
    self->finish(itemId, false);
  });
}

void OwnerTurnGate::settleByWords(const std::string& itemId) {
  const auto& words = pending_.at(itemId).words;
  // A spoken stop counts from any voice.
  finish(itemId, words && VoiceGate::wordsPass(*words));
}

void OwnerTurnGate::finish(const std::string& itemId, bool accepted) {
  auto it = pending_.find(itemId);
  if (it == pending_.end()) return;
  Pending p = std::move(it->second);
  pending_.erase(it);
  if (accepted) {
    if (p.verdict && p.verdict->kind == VoiceVerdict::Kind::needsWords)
      log("voz · portão · palavra de parar · vale de qualquer voz");
    std::optional<std::string> words = p.failed ? std::optional<std::string>(std::string(SpokenRequest::unheard)) : p.words;
    if (onOutcome) onOutcome(Outcome::accept(itemId, std::move(words)));
    return;
  }
  ignored_.insert(itemId);
  if (onOutcome) onOutcome(Outcome::reject(itemId));
}

OwnerTurnGate::Words OwnerTurnGate::heard(const std::string& itemId, const std::string& words) {
  if (ignored_.count(itemId)) return Words::ignored;
  auto it = pending_.find(itemId);
  if (it == pending_.end()) return Words::notGated;
  it->second.words = words;
  if (it->second.verdict && it->second.verdict->kind == VoiceVerdict::Kind::needsWords) settleByWords(itemId);
  return Words::held;
}

OwnerTurnGate::Words OwnerTurnGate::hearingFailed(const std::string& itemId) {
  if (ignored_.count(itemId)) return Words::ignored;
  auto it = pending_.find(itemId);
  if (it == pending_.end()) return Words::notGated;
  it->second.failed = true;
  if (it->second.verdict && it->second.verdict->kind == VoiceVerdict::Kind::needsWords) finish(itemId, false);
  return Words::held;
}

void OwnerTurnGate::watchBargeIn(int64_t start, uint64_t generation, corvane::SleepCountingClock::time_point deadline) {
  const int64_t target = start + int64_t(VoiceGate::bargeInSeconds * 1000);
  if (corvane::SleepCountingClock::now() < deadline) {
    if (generation_ != generation || startMs_ != start) return;
    if (sent_->endMs() < target && !endMs_) {
      corvane::scheduleCountingSleep(main_.get_executor(), bargeInPoll, [weak = weak_from_this(), start, generation, deadline] {
        if (auto self = weak.lock()) self->watchBargeIn(start, generation, deadline);
      });
      return;
    }
  }
  scoreBargeIn(start, generation);
}

void OwnerTurnGate::scoreBargeIn(int64_t start, uint64_t generation) {
  if (generation_ != generation || startMs_ != start) return;
  const auto& print = voice_->voiceprint();
  if (!print) return;
  const int64_t target = start + int64_t(VoiceGate::bargeInSeconds * 1000);
  auto slice = sent_->slice(start, endMs_ && *endMs_ < target ? *endMs_ : target);
  if (!slice) return;
  std::weak_ptr<OwnerTurnGate> weak = weak_from_this();
  boost::asio::io_context& main = main_;
  voice_->embedder().vector(std::move(*slice), false, [weak, start, generation, current = print->current,
                                                       &main](VoiceEmbedding::VectorResult result) mutable {
    boost::asio::post(main, [weak, start, generation, current = std::move(current), result = std::move(result)] {
      auto self = weak.lock();
      const auto* vector = std::get_if<std::vector<float>>(&result);
      if (!self || !vector || self->generation_ != generation || self->startMs_ != start) return;
      float score = VoiceVector::cosine(*vector, current);
      self->log("voz · portão · fala por cima dela · nota " + fixed(score, 2));
      if (score >= VoiceGate::threshold && self->onBargeIn) self->onBargeIn();
    });
  });
}

}  // namespace tethra
