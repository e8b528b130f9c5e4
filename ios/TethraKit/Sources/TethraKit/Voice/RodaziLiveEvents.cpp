// What the live voice session does with each event of the realtime service
// and with the owner gate's verdicts, her spoken lines in the conversation,
// the level meter and the session log.
#include <boost/asio/post.hpp>

#include <cstdio>

#include "CorvaneCore/JsonRead.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Voice/LiveAudio.h"
#include "TethraKit/Voice/OwnerVoice.h"
#include "TethraKit/Voice/RodaziLive.h"
#include "TethraKit/Voice/SentAudio.h"
#include "TethraKit/Voice/VoiceText.h"

namespace tethra {

namespace ev = RealtimeServerEvent;

namespace {
std::string shortItem(const std::string& id) { return id.size() > 6 ? id.substr(id.size() - 6) : id; }
template <class... F>
struct EventCases : F... {
  using F::operator()...;
};
template <class... F>
EventCases(F...) -> EventCases<F...>;
}  // namespace

std::string RodaziLive::playbackState() const {
  if (!audio_) return "sem áudio";
  return audio_->remainingPlayback() > 0 ? "tocando" : "calado";
}

void RodaziLive::note(const ev::Event& event) {
  const std::string phase(name(this->phase()));
  auto engine = [&] { return audio_ ? std::string("motor ") + (audio_->engineRunning() ? "ligado" : "parado") : "sem áudio"; };
  std::optional<std::string> line = std::visit(
      EventCases{
          [&](const ev::SpeechStarted&) -> std::optional<std::string> { return "voz ao vivo · serviço ouviu fala começar · fase " + phase; },
          [&](const ev::SpeechStopped&) -> std::optional<std::string> { return "voz ao vivo · serviço ouviu fala parar · fase " + phase; },
          [&](const ev::Committed& e) -> std::optional<std::string> {
            return "voz ao vivo · turno fechado · item " + shortItem(e.itemId) + " · fase " + phase;
          },
          [&](const ev::Heard& e) -> std::optional<std::string> {
            return "voz ao vivo · serviço ouviu " + std::to_string(VoiceText::characters(e.text)) + " carac.";
          },
          [&](const ev::HearingFailed&) -> std::optional<std::string> { return "voz ao vivo · serviço não entendeu o turno"; },
          [&](const ev::Audio& e) -> std::optional<std::string> {
            if (responseSlices_ != 0) return std::nullopt;
            return "voz ao vivo · primeira fatia da voz dela · item " + shortItem(e.itemId) + " · fase " + phase + " · " +
                   playbackState() + " · " + engine();
          },
          [&](const ev::Spoke& e) -> std::optional<std::string> {
            return "voz ao vivo · ela disse " + std::to_string(VoiceText::characters(e.text)) + " carac. · " +
                   std::to_string(responseSlices_) + " fatias de voz";
          },
          [&](const ev::ToolCall& e) -> std::optional<std::string> {
            return "voz ao vivo · ferramenta " + e.name + " · " + std::to_string(responseSlices_) + " fatias de voz antes";
          },
          [&](const ev::SessionReady&) -> std::optional<std::string> {
            if (sessionOpened_) return std::nullopt;
            return "voz ao vivo · sessão pronta · fase " + phase;
          },
          [&](const ev::ResponseStarted&) -> std::optional<std::string> {
            return "voz ao vivo · resposta começou · fase " + phase + " · " + playbackState();
          },
          [&](const ev::ResponseDone&) -> std::optional<std::string> {
            return "voz ao vivo · resposta terminou · " + std::to_string(responseSlices_) + " fatias de voz · fase " + phase +
                   " · " + playbackState();
          },
          [&](const auto&) -> std::optional<std::string> { return std::nullopt; },
      },
      event);
  if (line) log(*line);
}

void RodaziLive::handle(const ev::Event& event) {
  forgetLinesOfAReplacedConversation();
  note(event);
  std::visit(
      EventCases{
          [&](const ev::SpeechStarted& e) {
            ownerSpeaking_ = true;
            if (!gate_->isActive() || isHolding()) {
              if (!isHolding()) ownerWords_.reset();
              interruptHer();
              tellWindowInView();
              if (phase() != Phase::asking) setPhase(Phase::listening);
              return;
            }
            gate_->speechStarted(e.audioStartMs, responseOpen_ || (audio_ && audio_->remainingPlayback() > 0));
            tellWindowInView();
            if (phase() == Phase::listening || phase() == Phase::thinking) setPhase(Phase::listening);
          },
          [&](const ev::SpeechStopped& e) {
            gate_->speechStopped(e.audioEndMs);
            ownerSpeaking_ = false;
            if (phase() == Phase::listening) setPhase(Phase::thinking);
          },
          [&](const ev::Committed& e) {
            ownerSpeaking_ = false;
            if (mode() == Mode::free && !isHolding() && gate_->committed(e.itemId)) return;
            heardTurnCommitted(e.itemId);
            if (mode() == Mode::free) outbox_.push(RealtimeClientEvent::createResponse(ResponseTool::throughRodazi));
          },
          [&](const ev::Hearing&) {},
          [&](const ev::Heard& e) {
            const std::string words = e.text.empty() ? std::string(wordsPlaceholder) : e.text;
            if (awaitingWords_.erase(e.itemId)) {
              addressee(e.itemId, words);
              return;
            }
            auto verdict = gate_->heard(e.itemId, words);
            if (verdict != OwnerTurnGate::Words::notGated) return;
            if ((!ownerWords_ && !e.text.empty()) ||
                (ownerWords_ && VoiceText::characters(*ownerWords_) < VoiceText::characters(e.text)))
              ownerWords_ = e.text;
            heardTurn(e.itemId, words);
          },
          [&](const ev::HearingFailed& e) {
            if (awaitingWords_.erase(e.itemId)) {
              addressee(e.itemId, std::string(wordsPlaceholder));
              return;
            }
            if (gate_->hearingFailed(e.itemId) == OwnerTurnGate::Words::notGated)
              heardTurn(e.itemId, std::string(wordsPlaceholder));
          },
          [&](const ev::Audio& e) {
            ++responseSlices_;
            if (audio_) {
              audio_->play(e.pcm16, e.itemId, e.contentIndex);
              followHerVoice();
            }
            if (phase() != Phase::asking) setPhase(Phase::speaking);
          },
          [&](const ev::Speaking& e) {
            placeHeldLine(true);
            growSpeakingLine(e.itemId, e.delta);
          },
          [&](const ev::Spoke& e) {
            placeHeldLine(true);
            settleSpeakingLine(e.itemId, e.text);
          },
          [&](const ev::ToolCall& e) {
            placeHeldLine(true);
            runTool(e.name, e.callId, e.arguments);
          },
          [&](const ev::Error& e) {
            log("voz ao vivo · serviço: " + e.message);
            if (deciding_ && !responseOpen_) {
              auto turn = *std::exchange(deciding_, std::nullopt);
              if (decisionWatch_) decisionWatch_->cancel();
              decisionWatch_.reset();
              log("voz ao vivo · destinatário · o serviço recusou a decisão · o turno segue como antes");
              admit(turn.itemId, turn.words, true, std::nullopt);
            }
            if (pendingHold_ && !pendingHold_->itemId) {
              if (pendingHold_->lineId) {
                if (auto c = client())
                  adopt(c->agentTranscript().replacingLine(*pendingHold_->lineId, std::string(wordsPlaceholder)), true);
                setPendingHold(std::nullopt);
              } else {
                pendingHold_->heard = std::string(wordsPlaceholder);
              }
              if (holdScreenReady_) placeHeldLine(false);
            }
            if (phase() == Phase::thinking && !responseOpen_) {
              setPhase(Phase::listening);
              restIfIdle();
              sayLateNote();
            }
          },
          [&](const ev::Other&) {},
          [&](const ev::SessionReady&) {
            if (sessionOpened_ || !socket_) return;
            sessionOpened_ = true;
            gate_->activate(mode() == Mode::free && ownerVoice_ && ownerVoice_->isOn());
            sendSessionUpdate();
            outbox_.open(socket_);
            if (phase() == Phase::connecting) {
              setPhase(Phase::listening);
              if (mode() == Mode::push && !isHolding()) restIfIdle();
            }
          },
          [&](const ev::ResponseStarted&) {
            talkedOver_ = false;
            responseOpen_ = true;
            responseSlices_ = 0;
            if (phase() == Phase::listening) setPhase(Phase::thinking);
          },
          [&](const ev::ResponseDone&) {
            responseOpen_ = false;
            if (deciding_) {
              auto turn = *std::exchange(deciding_, std::nullopt);
              if (decisionWatch_) decisionWatch_->cancel();
              decisionWatch_.reset();
              log("voz ao vivo · destinatário · a voz não escolheu · o turno segue como antes");
              admit(turn.itemId, turn.words, false, std::nullopt);
              if (!responseWanted_) responseWanted_ = ResponseTool::throughRodazi;
            }
            auto wanted = std::exchange(responseWanted_, std::nullopt);
            if (wanted) outbox_.push(RealtimeClientEvent::createResponse(*wanted));
            if (phase() == Phase::thinking ||
                (phase() == Phase::speaking && audio_ && audio_->remainingPlayback() <= 0)) {
              setPhase(Phase::listening);
              restIfIdle();
            } else if (phase() == Phase::speaking) {
              watchDrain();
            }
            if (!wanted) {
              sayLateNote();
              decideNext();
            }
          },
      },
      event);
}

void RodaziLive::gateDecided(const OwnerTurnGate::Outcome& outcome) {
  if (outcome.kind == OwnerTurnGate::Outcome::Kind::accept) {
    if (!gate_->isActive()) admit(outcome.itemId, outcome.words, true, std::nullopt);
    else if (outcome.words) addressee(outcome.itemId, *outcome.words);
    else awaitWords(outcome.itemId);
    return;
  }
  outbox_.push({{"type", "conversation.item.delete"}, {"item_id", outcome.itemId}});
  if (auto c = client()) {
    AgentLine line;
    line.id = c->agentTranscript().nextId;
    line.role = AgentLine::Role::notice;
    line.text = std::string(VoiceGate::ignoredNotice);
    line.at = corvane::HostClock::wallNow();
    adopt(c->agentTranscript().appending(std::move(line)), false);
  }
  if (phase() == Phase::thinking && !responseOpen_) {
    setPhase(Phase::listening);
    sayLateNote();
  }
}

void RodaziLive::bargedIn() {
  if (gate_->isActive()) {
    log("voz ao vivo · destinatário · fala por cima dela · ela segue até saber se é para ela");
    return;
  }
  if (talkedOver_) return;
  talkedOver_ = true;
  interruptHer();
  if (phase() == Phase::speaking) setPhase(Phase::listening);
}

void RodaziLive::forgetLinesOfAReplacedConversation() {
  auto c = client();
  if (!c || c->conversationEpoch() == seenConversationEpoch_) return;
  seenConversationEpoch_ = c->conversationEpoch();
  if (speaking_) c->editStreamed([&](StreamedText& s) { s.end(speaking_->line); });
  setSpeaking(std::nullopt);
  voiceLineIds_.clear();
  lateNote_.reset();
  hearingLines_.clear();
  settlingHolds_.clear();
  if (pendingHold_ && pendingHold_->lineId) {
    auto hold = *pendingHold_;
    hold.lineId.reset();
    setPendingHold(hold);
  }
}

void RodaziLive::finishSpeakingLine() {
  auto c = client();
  if (!speaking_ || !c) return;
  auto spoken = *speaking_;
  setSpeaking(std::nullopt);
  c->editStreamed([&](StreamedText& s) { s.end(spoken.line); });
  adopt(c->agentTranscript().replacingLine(spoken.line, spoken.text), true);
}

// ---- her lines and the meter ------------------------------------------------------

void RodaziLive::growSpeakingLine(const std::string& itemId, const std::string& piece) {
  auto c = client();
  if (!c) return;
  if (speaking_ && speaking_->itemId == itemId) {
    speaking_->text += piece;
    c->editStreamed([&](StreamedText& s) { s.append(speaking_->line, piece); });
    return;
  }
  finishSpeakingLine();
  // Any white space or line break of Unicode's, not only ASCII's.
  const std::string trimmed(corvane::jr::trimmedStart(piece));
  if (trimmed.empty()) return;
  auto transcript = c->agentTranscript().spoken(trimmed, corvane::HostClock::wallNow());
  const int64_t id = transcript.lines.back().id;
  voiceLineIds_.insert(id);
  setSpeaking(SpokenLine{itemId, id, trimmed});
  adopt(std::move(transcript), false);
  c->editStreamed([&](StreamedText& s) { s.begin(id, trimmed); });
}

void RodaziLive::settleSpeakingLine(const std::string& itemId, const std::string& text) {
  if (interruptedItems_.count(itemId)) return;
  auto c = client();
  if (!c) return;
  if (speaking_ && speaking_->itemId == itemId) {
    auto spoken = *speaking_;
    setSpeaking(std::nullopt);
    c->editStreamed([&](StreamedText& s) { s.end(spoken.line); });
    adopt(c->agentTranscript().replacingLine(spoken.line, text.empty() ? spoken.text : text), true);
    return;
  }
  if (text.empty()) return;
  auto transcript = c->agentTranscript().spoken(text, corvane::HostClock::wallNow());
  voiceLineIds_.insert(transcript.lines.back().id);
  adopt(std::move(transcript), true);
}

void RodaziLive::followHerVoice() {
  if (levelTicker_) return;
  auto task = std::make_shared<Task>();
  levelTicker_ = task;
  const uint64_t g = generation_;
  auto tick = std::make_shared<std::function<void()>>();
  std::weak_ptr<Task> weakTask = task;
  *tick = [weak = weak_from_this(), weakTask, g, weakTick = std::weak_ptr<std::function<void()>>(tick)] {
    auto self = weak.lock();
    auto t = weakTask.lock();
    if (!self || !t || t->cancelled || self->generation_ != g) return;
    if (self->audio_ && self->audio_->remainingPlayback() > 0) {
      self->absorb(self->audio_->levelAtPlayHead());
      if (auto next = weakTick.lock()) t->timer = corvane::scheduleCountingSleep(self->main_.get_executor(), levelTick, *next);
      return;
    }
    self->level_ = 0.0f;
    if (self->levelTicker_ == t) self->levelTicker_.reset();
  };
  // The task keeps its own step alive until it ends.
  task->dropWait = [tick] {};
  (*tick)();
}

}  // namespace tethra
