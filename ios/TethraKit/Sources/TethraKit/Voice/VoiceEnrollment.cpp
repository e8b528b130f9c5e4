#include "TethraKit/Voice/VoiceEnrollment.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <cctype>
#include <cmath>
#include <cstdio>

#include "TethraKit/Client/RandomUuid.h"
#include "TethraKit/Voice/LiveAudio.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Voice/OwnerVoice.h"
#include "TethraKit/Voice/VoiceValues.h"
#include "CorvaneCore/Format.h"
#include "platform/audio/PipeWireAudioEngine.h"

namespace tethra {

std::vector<std::string> VoiceEnrollment::phrasesFor(std::string_view tag) {
  std::string lower(tag);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (lower.starts_with("pt"))
    return {"Abre o meu último e-mail e lê pra mim.", "Traz o arquivo que eu baixei ontem.",
            "Arruma essa apresentação e muda o título.", "Manda uma mensagem dizendo que eu chego às três."};
  return {"Open my latest email and read it to me.", "Bring me the file I downloaded yesterday.",
          "Fix up this presentation and change the title.", "Send a message saying I'll be there at three."};
}

std::vector<std::string> VoiceEnrollment::defaultPhrases() { return phrasesFor(SpeechLanguage::tag()); }

VoiceEnrollment::MakeListener VoiceEnrollment::recorders(boost::asio::io_context& main,
                                                         PhraseRecorder::Services services) {
  return [&main, services](const std::string&) -> std::shared_ptr<PhraseListening> {
    return PhraseRecorder::make(main, services);
  };
}

VoiceEnrollment::MakeListener VoiceEnrollment::deviceRecorders(boost::asio::io_context& main) {
  PhraseRecorder::Services services;
  services.audio = platform::PipeWireAudioSystem::make();
  services.permission = MacAudioInput::recordingPermission(services.audio);
  return recorders(main, std::move(services));
}

std::shared_ptr<VoiceEnrollment> VoiceEnrollment::make(boost::asio::io_context& main, std::shared_ptr<OwnerVoice> voice,
                                                       std::vector<std::string> phrases, MakeListener makeListener) {
  return std::shared_ptr<VoiceEnrollment>(
      new VoiceEnrollment(main, std::move(voice), std::move(phrases), std::move(makeListener)));
}

std::shared_ptr<VoiceEnrollment> VoiceEnrollment::make(boost::asio::io_context& main, std::shared_ptr<OwnerVoice> voice) {
  return make(main, std::move(voice), defaultPhrases(), deviceRecorders(main));
}

std::shared_ptr<VoiceEnrollment> VoiceEnrollment::make(boost::asio::io_context& main) {
  return make(main, OwnerVoice::shared());
}

VoiceEnrollment::VoiceEnrollment(boost::asio::io_context& main, std::shared_ptr<OwnerVoice> voice,
                                 std::vector<std::string> phrases, MakeListener makeListener)
    : main_(main),
      registrar_(ObservationRegistrar::make()),
      phrases_(std::move(phrases)),
      step_(registrar_, "step", Step::consent()),
      hint_(registrar_, "hint", std::nullopt),
      level_(registrar_, "level", 0.0f),
      isListening_(registrar_, "isListening", false),
      progress_(registrar_, "progress", PhraseProgress::phrase(phrases_.empty() ? std::string() : phrases_.front())),
      listenTake_(registrar_, "listenTake", 0),
      isLeaving_(registrar_, "isLeaving", false),
      voice_(std::move(voice)),
      makeListener_(std::move(makeListener)),
      lastLoud_(corvane::HostClock::now()) {}

void VoiceEnrollment::log(std::string_view line) const {
  if (onLog) onLog(line);
  else ViewerLog::log(line);
}

corvane::Scheduled VoiceEnrollment::after(corvane::HostClock::duration d, std::function<void(VoiceEnrollment&)> job) {
  return corvane::schedule(main_.get_executor(), d, [weak = weak_from_this(), job = std::move(job)] {
    if (auto self = weak.lock()) job(*self);
  });
}

void VoiceEnrollment::agree() {
  if (step() != Step::consent()) return;
  log("voz · cadastro · consentimento dado");
  voice_->prepare();
  voice_->setIsEnrolling(true);
  vectors_.clear();
  spokenSeconds_.clear();
  step_ = Step::phrase(0);
  listen();
}

void VoiceEnrollment::listen() {
  const Step s = step();
  if (s.kind != Step::Kind::phrase || s.index < 0 || std::size_t(s.index) >= phrases_.size() || isListening()) return;
  const int i = s.index;
  const int take = ++take_;
  listenTake_ = take;
  isListening_ = true;
  progress_ = PhraseProgress::phrase(phrases_[std::size_t(i)]);
  lastLoud_ = corvane::HostClock::now();
  auto listener = makeListener_(phrases_[std::size_t(i)]);
  listener_ = listener;
  std::weak_ptr<VoiceEnrollment> weak = weak_from_this();
  listener->onLevel = [weak](float level) {
    auto self = weak.lock();
    if (!self) return;
    self->level_ = level;
    if (level >= loudLevel) self->lastLoud_ = corvane::HostClock::now();
  };
  listener->onWords = [weak, take](const std::string& text) {
    if (auto self = weak.lock()) self->heard(text, take);
  };
  listener->onEnd = [weak, take, i](PhraseResult result) {
    if (auto self = weak.lock()) self->ended(std::move(result), take, i);
  };
  listener->start();
  watch(take, i);
}

void VoiceEnrollment::heard(const std::string& text, int take) {
  if (take != take_) return;
  auto next = progress().hearing(text);
  // The first words are in: the take now ends when the sentence is read, not on a pause.
  if (next.spoken > 0 && progress().spoken == 0 && listener_) listener_->holdForWords();
  if (!(next == progress())) progress_ = std::move(next);
}

void VoiceEnrollment::watch(int take, int phrase) {
  advancing_.cancel();
  advancing_ = after(watchEvery, [take, phrase](VoiceEnrollment& self) {
    if (self.take_ != take || !self.isListening()) return;
    const auto& p = self.progress();
    const int n = int(p.words.size());
    if (n > 0 && p.matched >= int(std::ceil(0.8 * n)) && p.spoken >= n - 1 &&
        corvane::HostClock::now() - self.lastLoud_ >= quietToAdvance) {
      self.log("voz · cadastro · frase " + std::to_string(phrase + 1) + " · avançou sozinho · " +
               std::to_string(p.spoken) + " de " + std::to_string(n) + " palavras");
      // Held here: the end it reports drops the model's own hold on it.
      if (auto listener = self.listener_) listener->finish();
      return;
    }
    self.watch(take, phrase);
  });
}

void VoiceEnrollment::finishPhrase() {
  // Held here: the end it reports drops the model's own hold on it.
  if (auto listener = listener_) listener->finish();
}

void VoiceEnrollment::ended(PhraseResult result, int take, int i) {
  if (take != take_) return;
  advancing_.cancel();
  isListening_ = false;
  level_ = 0.0f;
  listener_.reset();
  const std::string number = std::to_string(i + 1);
  switch (result.kind) {
    case PhraseResult::Kind::failed:
      hint_ = result.text;
      log("voz · cadastro · frase " + number + " falhou · " + result.text);
      return;
    case PhraseResult::Kind::nothingHeard:
      hint_ = std::string(nothingHeardHint);
      log("voz · cadastro · frase " + number + " sem fala");
      return;
    case PhraseResult::Kind::phrase:
      break;
  }
  if (result.spoken < shortestSpoken) {
    hint_ = std::string(tooShortHint);
    log("voz · cadastro · frase " + number + " curta demais · fala " + corvane::Format::printfC("%.1f", result.spoken) + " s");
    return;
  }
  log("voz · cadastro · frase " + number + " · fala " + corvane::Format::printfC("%.1f", result.spoken) + " s · " +
      std::to_string(progress().spoken) + " de " + std::to_string(progress().words.size()) + " palavras reconhecidas");
  spokenSeconds_.resize(std::min(spokenSeconds_.size(), std::size_t(i)));
  spokenSeconds_.push_back(result.spoken);
  step_ = Step::checking(i);
  auto running = std::make_shared<bool>(true);
  checking_.running_ = running;
  boost::asio::post(main_, [weak = weak_from_this(), samples = std::move(result.samples), i, take = take_,
                            running]() mutable {
    if (auto self = weak.lock()) self->runCheck(std::move(samples), i, take, std::move(running));
    else *running = false;
  });
}

void VoiceEnrollment::check(std::vector<int16_t> samples, int phrase, int take) {
  runCheck(std::move(samples), phrase, take, nullptr);
}

void VoiceEnrollment::runCheck(std::vector<int16_t> samples, int phrase, int take, std::shared_ptr<bool> running) {
  // The check keeps the model until the vector is in; the take test voids it after a close.
  voice_->embedder().vector(std::move(samples), true, [self = shared_from_this(), phrase, take,
                                                       running = std::move(running)](VoiceEmbedding::VectorResult r) {
    auto* main = &self->main_;
    boost::asio::post(*main, [self, phrase, take, running, r = std::move(r)]() mutable {
      struct Ends {
        std::shared_ptr<bool> running;
        ~Ends() {
          if (running) *running = false;
        }
      } ends{running};
      const std::string number = std::to_string(phrase + 1);
      if (auto* vector = std::get_if<std::vector<float>>(&r)) {
        if (self->take_ == take) self->accept(std::move(*vector), phrase);
        else self->log("voz · cadastro · frase " + number + " conferida depois de a folha fechar · descartada");
        return;
      }
      if (self->take_ != take) return;
      self->step_ = Step::phrase(phrase);
      self->hint_ = std::string(noVectorHint);
      self->log("voz · cadastro · frase " + number + " sem impressão · " + std::get<VoiceprintError>(r).description());
    });
  });
}

void VoiceEnrollment::accept(std::vector<float> vector, int phrase) {
  hint_ = std::nullopt;
  vectors_.resize(std::min(vectors_.size(), std::size_t(std::max(phrase, 0))));
  vectors_.push_back(std::move(vector));
  progress_.mutate([](PhraseProgress& p) {
    const int n = int(p.words.size());
    p.spoken = n;
    p.matched = std::max(p.matched, n);
  });
  const int take = take_;
  after(leaveAfter, [take, phrase](VoiceEnrollment& self) {
    if (self.take_ != take) return;
    self.isLeaving_ = true;
    self.after(nextAfter, [take, phrase](VoiceEnrollment& me) {
      if (me.take_ != take) return;
      me.moveOn(phrase);
      me.isLeaving_ = false;
    });
  });
}

void VoiceEnrollment::moveOn(int i) {
  if (std::size_t(i) + 1 < phrases_.size()) {
    step_ = Step::phrase(i + 1);
    listen();
    return;
  }
  const auto scores = EnrollmentCheck::coherence(vectors_);
  log(coherenceNote(scores, spokenSeconds_));
  for (float s : scores)
    if (!(s >= coherent)) return restart();
  auto print = Voiceprint::enrolling(vectors_, randomUuidText(), corvane::HostClock::wallNow());
  if (!print) return restart();
  if (const auto& stored = voice_->voiceprint(); stored && !stored->matches(*print)) {
    log("voz · cadastro · voz diferente da guardada · pede confirmação");
    waitingPrint_ = std::move(print);
    step_ = Step::mismatch();
    return;
  }
  save(*print);
}

void VoiceEnrollment::restart() {
  log("voz · cadastro · frases sem coerência · recomeça");
  vectors_.clear();
  spokenSeconds_.clear();
  step_ = Step::phrase(0);
  hint_ = std::string(incoherentHint);
}

void VoiceEnrollment::confirmReplace() {
  if (step() != Step::mismatch() || !waitingPrint_) return;
  auto print = *waitingPrint_;
  save(print);
}

void VoiceEnrollment::save(const Voiceprint& print) {
  if (voice_->enroll(print)) {
    voice_->setIsEnrolling(false);
    waitingPrint_.reset();
    vectors_.clear();
    step_ = Step::done();
    return;
  }
  waitingPrint_.reset();
  vectors_.clear();
  spokenSeconds_.clear();
  step_ = Step::phrase(0);
  hint_ = std::string(notSavedHint);
}

void VoiceEnrollment::closed() {
  ++take_;
  advancing_.cancel();
  if (auto listener = std::exchange(listener_, nullptr)) listener->stop();
  isListening_ = false;
  voice_->setIsEnrolling(false);
  log(closeNote(closeReason_, step()));
  if (step() != Step::done()) {
    vectors_.clear();
    waitingPrint_.reset();
  }
}

std::string VoiceEnrollment::stepName(const Step& step) {
  switch (step.kind) {
    case Step::Kind::phrase: return "frase " + std::to_string(step.index + 1);
    case Step::Kind::checking: return "conferindo a frase " + std::to_string(step.index + 1);
    case Step::Kind::consent: return "consentimento";
    case Step::Kind::mismatch: return "voz diferente da guardada";
    case Step::Kind::done: return "cadastrada";
  }
  return {};
}

std::string VoiceEnrollment::closeNote(std::optional<CloseReason> reason, const Step& step) {
  std::string why = "fechou por fora (deslizou para baixo ou outra tela por cima)";
  if (reason) switch (*reason) {
      case CloseReason::cancelButton: why = "o dono tocou em Cancel"; break;
      case CloseReason::notNow: why = "o dono tocou em Not Now"; break;
      case CloseReason::keptOld: why = "o dono manteve a voz antiga"; break;
      case CloseReason::done: why = "fim, o dono tocou em Done"; break;
    }
  return "voz · cadastro · folha fechou · " + why + " · etapa " + stepName(step);
}

std::string VoiceEnrollment::coherenceNote(const std::vector<float>& scores, const std::vector<double>& spoken) {
  std::string line = "voz · cadastro · coerência com a média · ";
  const std::size_t n = std::min(scores.size(), spoken.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) line += " · ";
    line += "frase " + std::to_string(i + 1) + " " + corvane::Format::printfC("%.1f", spoken[i]) + " s " +
            corvane::Format::printfC("%.2f", double(scores[i]));
  }
  return line;
}

}  // namespace tethra
