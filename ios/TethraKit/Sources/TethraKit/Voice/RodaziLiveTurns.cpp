// The owner's turns in the live voice session: their lines, whether a
// hands-free turn was meant for her, cutting her off; the three tools and the
// requests handed on to the Mac's assistant, late answers, the window note
// and the settled lines told to the Mac; and push-to-talk holds, whose line
// settles from the device's and the service's words in any order.
#include <boost/asio/post.hpp>

#include <cstdio>

#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Panel/AIConsent.h"
#include "TethraKit/Settings/KitDefaults.h"
#include "TethraKit/Voice/AddresseeCheck.h"
#include "TethraKit/Voice/LiveAudio.h"
#include "TethraKit/Voice/RodaziLive.h"
#include "TethraKit/Voice/VoiceEmbedding.h"
#include "TethraKit/Voice/VoiceSession.h"
#include "TethraKit/Voice/VoiceText.h"
#include "CorvaneCore/Format.h"

namespace tethra {

namespace {
std::string itemTail(const std::string& id) { return id.size() > 6 ? id.substr(id.size() - 6) : id; }

AgentTranscript withOwnerLine(const AgentTranscript& t, std::string text) {
  return t.heard(std::move(text), corvane::HostClock::wallNow());
}

}  // namespace

bool RodaziLive::herAudioPlays() const { return audio_ && audio_->remainingPlayback() > 0; }

// ---- the owner's lines ------------------------------------------------------------

void RodaziLive::heardTurnCommitted(const std::string& itemId) {
  if (pendingHold_ && !pendingHold_->itemId) {
    pendingHold_->itemId = itemId;
    if (pendingHold_->lineId) hearingLines_[itemId] = *pendingHold_->lineId;
    return;
  }
  auto c = client();
  if (!c) return;
  auto transcript = withOwnerLine(c->agentTranscript(), std::string(linePlaceholder));
  hearingLines_[itemId] = transcript.lines.back().id;
  adopt(std::move(transcript), false);
}

void RodaziLive::heardTurn(const std::string& itemId, const std::string& words) {
  if (pendingHold_ && pendingHold_->itemId == itemId) {
    auto hold = *pendingHold_;
    hold.heard = words;
    if (!hold.lineId) {
      pendingHold_ = hold;
      if (holdScreenReady_) placeHeldLine(false);
      return;
    }
    if (hold.words.empty()) {
      if (auto c = client()) adopt(c->agentTranscript().replacingLine(*hold.lineId, words), true);
    }
    setPendingHold(hold.awaitingDeviceWords ? std::optional<PendingHold>(hold) : std::nullopt);
    return;
  }
  auto c = client();
  if (!c) return;
  auto placed = hearingLines_.find(itemId);
  if (placed == hearingLines_.end()) {
    adopt(withOwnerLine(c->agentTranscript(), words), true);
    return;
  }
  const int64_t lineId = placed->second;
  hearingLines_.erase(placed);
  for (const auto& line : c->agentTranscript().lines) {
    if (line.id != lineId) continue;
    if (line.text == linePlaceholder) adopt(c->agentTranscript().replacingLine(lineId, words), true);
    return;
  }
}

void RodaziLive::interruptHer() {
  if (responseOpen_ && socket_) sendDirect({{"type", "response.cancel"}});
  if (!audio_) return;
  auto cut = audio_->interrupt();
  if (!cut) return;
  if (socket_) sendDirect(RealtimeClientEvent::truncate(cut->itemId, cut->contentIndex, cut->playedMs));
  interruptedItems_.insert(cut->itemId);
  finishSpeakingLine();
}

// ---- the addressee decision -------------------------------------------------------

void RodaziLive::addressee(const std::string& itemId, const std::string& words) {
  if (words == wordsPlaceholder) {
    log("voz ao vivo · destinatário · turno " + itemTail(itemId) + " sem palavras · deixado de lado");
    letPass(itemId, false);
    return;
  }
  const bool stopWord = VoiceCommands::interpret(words).kind == VoiceCommand::Kind::stop;
  if (!stopWord && !AddresseeCheck::namesHer(words) && addressedTurns_ > 0) {
    undecided_.push_back({itemId, words});
    decideNext();
    return;
  }
  log("voz ao vivo · destinatário · turno " + itemTail(itemId) + " · para ela (" +
      (addressedTurns_ > 0 ? "nome ou parar" : "primeiro turno") + ")");
  admit(itemId, words, true, std::nullopt);
}

void RodaziLive::awaitWords(const std::string& itemId) {
  awaitingWords_.insert(itemId);
  const uint64_t g = generation_;
  // Never cancelled: a stop changes the generation instead.
  corvane::scheduleCountingSleep(main_.get_executor(), wordsWait, [weak = weak_from_this(), g, itemId] {
    auto self = weak.lock();
    if (!self || self->generation_ != g || !self->awaitingWords_.erase(itemId)) return;
    self->addressee(itemId, std::string(wordsPlaceholder));
  });
}

void RodaziLive::decideNext() {
  auto c = client();
  if (deciding_ || responseOpen_ || responseWanted_ || undecided_.empty() || !c) return;
  auto turn = undecided_.front();
  undecided_.erase(undecided_.begin());
  deciding_ = turn;
  outbox_.push(RealtimeClientEvent::addresseeResponse(
      AddresseeCheck::instructions(c->agentTranscript(), turn.words, corvane::HostClock::wallNow())));
  log("voz ao vivo · destinatário · turno " + itemTail(turn.itemId) + " · a voz decide se é para ela");
  if (decisionWatch_) decisionWatch_->cancel();
  const uint64_t g = generation_;
  decisionWatch_ = after(decisionLimit, [g, turn](RodaziLive& self) {
    if (self.generation_ != g || !self.deciding_ || self.deciding_->itemId != turn.itemId) return;
    self.deciding_.reset();
    self.log("voz ao vivo · destinatário · sem decisão em " + corvane::Format::printfC("%.1f seconds", std::chrono::duration<double>(decisionLimit).count()) +
             " · o turno segue como antes");
    self.admit(turn.itemId, turn.words, true, std::nullopt);
  });
}

bool RodaziLive::decided(const std::string& name, const std::string& callId) {
  if (!deciding_) return false;
  auto turn = *std::exchange(deciding_, std::nullopt);
  if (decisionWatch_) decisionWatch_->cancel();
  decisionWatch_.reset();
  if (name == "not_for_rodazi") {
    log("voz ao vivo · destinatário · turno " + itemTail(turn.itemId) + " · não era para ela");
    outbox_.push(RealtimeClientEvent::functionOutput(callId, Says::notForHer));
    letPass(turn.itemId, true);
    return true;
  }
  log("voz ao vivo · destinatário · turno " + itemTail(turn.itemId) + " · para ela (" + name + ")");
  const bool playing = herAudioPlays();
  ++addressedTurns_;
  heardTurnCommitted(turn.itemId);
  ownerWords_.reset();
  if (turn.words != wordsPlaceholder) ownerWords_ = turn.words;
  heardTurn(turn.itemId, turn.words);
  if (playing && !talkedOver_) {
    talkedOver_ = true;
    interruptHer();
    if (phase() == Phase::speaking) setPhase(Phase::listening);
  }
  return false;
}

void RodaziLive::letPass(const std::string& itemId, bool notice) {
  outbox_.push({{"type", "conversation.item.delete"}, {"item_id", itemId}});
  if (notice) {
    if (auto c = client()) adopt(c->agentTranscript().noticing(std::string(passNotice), corvane::HostClock::wallNow()), false);
  }
  if (phase() == Phase::thinking && !responseOpen_) {
    setPhase(Phase::listening);
    sayLateNote();
  }
}

void RodaziLive::admit(const std::string& itemId, const std::optional<std::string>& words, bool respond,
                       std::optional<bool> cutHer) {
  ++addressedTurns_;
  heardTurnCommitted(itemId);
  ownerWords_.reset();
  if (words) {
    if (*words != wordsPlaceholder) ownerWords_ = *words;
    heardTurn(itemId, *words);
  }
  const bool cut = cutHer ? *cutHer : (responseOpen_ || herAudioPlays());
  if (cut && !talkedOver_) {
    talkedOver_ = true;
    interruptHer();
    if (phase() == Phase::speaking) setPhase(Phase::listening);
  }
  if (!respond) return;
  if (responseOpen_ || deciding_) responseWanted_ = ResponseTool::throughRodazi;
  else outbox_.push(RealtimeClientEvent::createResponse(ResponseTool::throughRodazi));
}

// ---- tools ------------------------------------------------------------------------

void RodaziLive::runTool(const std::string& name, const std::string& callId, const std::string& arguments) {
  if (decided(name, callId)) return;
  auto c = client();
  if (!c) {
    answerTool(callId, Says::noClient, ResponseTool::sayHerAnswer);
    return;
  }
  if (name == "stop_rodazi") {
    closePendingAsk(Says::stoppedBeforeFinishing);
    c->stopAgent("voice tool");
    log("voz ao vivo · parar a Rodazi");
    answerTool(callId, Says::stopped, ResponseTool::mayAskRodazi);
    return;
  }
  if (name == "ask_rodazi") {
    auto asked = RealtimeClientEvent::request(arguments);
    if (!asked) {
      answerTool(callId, Says::noRequest, ResponseTool::sayHerAnswer);
      return;
    }
    auto request = SpokenRequest::faithful(*asked, ownerWords_);
    if (request != *asked)
      log("voz ao vivo · a voz pediu outra coisa (" + VoiceText::prefix(*asked, 60) + ") · vai o que o dono disse");
    if (!c->isConnected()) {
      answerTool(callId, Says::macNotConnected, ResponseTool::sayHerAnswer);
      return;
    }
    const auto& transcript = c->agentTranscript();
    if (transcript.isBusy && !transcript.openQuestion()) {
      if (gate_->isActive() && c->addToAgent(request)) {
        log("voz ao vivo · recado para a tarefa dela, sem parar · " + VoiceText::prefix(request, 80));
        answerTool(callId, Says::addedToHerTask, ResponseTool::sayHerAnswer);
      } else {
        replaceHerTask(request, callId, c);
      }
      return;
    }
    startAsking(request, callId, c);
    return;
  }
  if (name == "not_for_rodazi") {
    outbox_.push(RealtimeClientEvent::functionOutput(callId, Says::notForHer));
    return;
  }
  answerTool(callId, "There is no tool called " + name + ".", ResponseTool::sayHerAnswer);
}

void RodaziLive::answerTool(const std::string& callId, std::string_view output, ResponseTool then) {
  if (pendingAskCallId_ == callId) pendingAskCallId_.reset();
  outbox_.push(RealtimeClientEvent::functionOutput(callId, output));
  if (responseOpen_ || deciding_) responseWanted_ = then;
  else outbox_.push(RealtimeClientEvent::createResponse(then));
}

void RodaziLive::closePendingAsk(std::string_view output) {
  if (toolTask_) toolTask_->cancel();
  toolTask_.reset();
  lateNote_.reset();
  if (auto callId = std::exchange(pendingAskCallId_, std::nullopt))
    outbox_.push(RealtimeClientEvent::functionOutput(*callId, output));
}

void RodaziLive::replaceHerTask(const std::string& request, const std::string& callId,
                                const std::shared_ptr<MirrorClient>& c) {
  closePendingAsk(Says::replaced);
  c->stopAgent("voice correction");
  log("voz ao vivo · correção · a tarefa dela para e o pedido novo vai · " + VoiceText::prefix(request, 80));
  setPhase(Phase::asking);
  auto task = std::make_shared<Task>();
  toolTask_ = task;
  const uint64_t g = generation_;
  const auto until = corvane::SleepCountingClock::now() + replacementLimit;
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [weak = weak_from_this(), weakTask = std::weak_ptr<Task>(task), weakClient = std::weak_ptr<MirrorClient>(c),
           weakPoll = std::weak_ptr<std::function<void()>>(poll), g, until, request, callId] {
    auto self = weak.lock();
    auto t = weakTask.lock();
    if (!self || !t || t->cancelled) return;
    auto client = weakClient.lock();
    if (client && client->agentTranscript().isBusy && corvane::SleepCountingClock::now() < until) {
      if (auto next = weakPoll.lock()) t->timer = corvane::scheduleCountingSleep(self->main_.get_executor(), replacementPoll, *next);
      return;
    }
    t->dropWait = nullptr;
    if (self->generation_ != g || !client) return;
    self->startAsking(request, callId, client);
  };
  task->dropWait = [poll] {};
  (*poll)();
}

void RodaziLive::waitForOutcome(const TaskRef& task, std::weak_ptr<MirrorClient> client, LiveToolTurn::Baseline since,
                                corvane::SleepCountingClock::time_point deadline, bool excludeVoiceLines,
                                std::function<void(std::optional<std::string>)> done) {
  auto c = client.lock();
  if (task->cancelled || !c) {
    done(std::nullopt);
    return;
  }
  const std::set<int64_t> none;
  const auto& excluding = excludeVoiceLines ? voiceLineIds_ : none;
  if (auto outcome = LiveToolTurn::outcome(c->agentTranscript(), since, excluding)) {
    done(std::move(outcome));
    return;
  }
  if (corvane::SleepCountingClock::now() >= deadline) {
    done(std::nullopt);
    return;
  }
  std::weak_ptr<Task> weakTask = task;
  task->dropWait = LiveToolTurn::nextChange(
      *c, deadline, [weak = weak_from_this(), main = &main_, weakTask, client, since, deadline, excludeVoiceLines, done] {
        boost::asio::post(*main, [weak, weakTask, client, since, deadline, excludeVoiceLines, done] {
          auto self = weak.lock();
          auto t = weakTask.lock();
          if (!self || !t) return;
          t->dropWait = nullptr;
          self->waitForOutcome(t, client, since, deadline, excludeVoiceLines, done);
        });
      });
}

void RodaziLive::startAsking(const std::string& request, const std::string& callId, const std::shared_ptr<MirrorClient>& c) {
  lateNote_.reset();
  LiveToolTurn::Baseline baseline{c->agentTranscript().lastLineId().value_or(0)};
  if (!c->askAgent(request)) {
    answerTool(callId, Says::macBusy, ResponseTool::sayHerAnswer);
    return;
  }
  log("voz ao vivo · pedido ao Mac · " + VoiceText::prefix(request, 80));
  setPhase(Phase::asking);
  pendingAskCallId_ = callId;
  auto task = std::make_shared<Task>();
  toolTask_ = task;
  const uint64_t g = generation_;
  std::weak_ptr<MirrorClient> weakClient = c;
  waitForOutcome(task, weakClient, baseline, corvane::SleepCountingClock::now() + toolWait, false,
                 [weak = weak_from_this(), weakTask = std::weak_ptr<Task>(task), weakClient, g, baseline,
                  callId](std::optional<std::string> outcome) {
                   auto self = weak.lock();
                   auto t = weakTask.lock();
                   if (!self || !t || t->cancelled || self->generation_ != g) return;
                   if (self->phase() == Phase::asking) self->setPhase(Phase::thinking);
                   self->answerTool(callId, outcome ? *outcome : std::string(Says::stillWorking),
                                    ResponseTool::sayHerAnswer);
                   if (self->toolTask_ == t) self->toolTask_.reset();
                   if (!outcome)
                     if (auto client = weakClient.lock()) self->awaitLateAnswer(baseline, client);
                 });
}

void RodaziLive::awaitLateAnswer(LiveToolTurn::Baseline since, const std::shared_ptr<MirrorClient>& c) {
  const uint64_t g = generation_;
  const int64_t epoch = c->conversationEpoch();
  auto task = std::make_shared<Task>();
  toolTask_ = task;
  std::weak_ptr<MirrorClient> weakClient = c;
  waitForOutcome(task, weakClient, since, corvane::SleepCountingClock::now() + lateAnswerWait, true,
                 [weak = weak_from_this(), weakTask = std::weak_ptr<Task>(task), weakClient, g,
                  epoch](std::optional<std::string> outcome) {
                   auto self = weak.lock();
                   auto t = weakTask.lock();
                   if (self && t && self->toolTask_ == t) self->toolTask_.reset();
                   if (!outcome || !self || !t || t->cancelled || self->generation_ != g) return;
                   auto client = weakClient.lock();
                   if (!client || client->conversationEpoch() != epoch) return;
                   self->log("voz ao vivo · a resposta dela chegou depois da espera");
                   self->lateNote_ = std::string(Says::lateNote) + *outcome;
                   self->sayLateNote();
                 });
}

void RodaziLive::sayLateNote() {
  if (!lateNote_ || isHolding() || ownerSpeaking_ || responseOpen_ || phase() != Phase::listening) return;
  auto note = *std::exchange(lateNote_, std::nullopt);
  log("voz ao vivo · a voz diz a resposta dela que chegou depois");
  outbox_.push(RealtimeClientEvent::systemNote(note));
  setPhase(Phase::thinking);
  if (responseOpen_ || deciding_) responseWanted_ = ResponseTool::sayHerAnswer;
  else outbox_.push(RealtimeClientEvent::createResponse(ResponseTool::sayHerAnswer));
}

void RodaziLive::tellWindowInView() {
  auto c = client();
  if (!c) return;
  auto tab = c->tabInView();
  auto note = windowContext_.next(tab ? &*tab : nullptr);
  if (!note) return;
  outbox_.push(RealtimeClientEvent::systemNote(*note));
  log("voz ao vivo · a voz sabe a janela à vista · " + (tab ? "'" + tab->app + "'" : std::string("nenhuma")));
}

void RodaziLive::adopt(AgentTranscript transcript, bool persist) {
  auto c = client();
  if (!c) return;
  ledger_ = ledger_.noting(transcript, c->agentTranscript());
  c->updateTranscript(std::move(transcript), persist);
  scheduleTelling();
}

void RodaziLive::tellSettledLines() {
  tellingScheduled_ = false;
  auto c = client();
  if (!c) return;
  std::set<int64_t> open;
  if (pendingHold_ && pendingHold_->lineId) open.insert(*pendingHold_->lineId);
  if (speaking_) open.insert(speaking_->line);
  for (const auto& [serial, hold] : settlingHolds_)
    if (hold.lineId) open.insert(*hold.lineId);
  auto [lines, next] = ledger_.settling(c->agentTranscript(), open);
  ledger_ = std::move(next);
  for (const auto& line : lines) c->tellVoiceLine(line);
}

void RodaziLive::watchDrain() {
  if (drainWatch_) drainWatch_->cancel();
  const double remaining = audio_ ? audio_->remainingPlayback() : 0;
  log("voz ao vivo · faltam " + corvane::Format::printfC("%.1f", remaining) +
      " s da voz dela");
  const uint64_t g = generation_;
  auto wait = std::chrono::duration_cast<corvane::HostClock::duration>(std::chrono::duration<double>(remaining + 0.5));
  drainWatch_ = after(wait, [g](RodaziLive& self) {
    if (self.generation_ == g) self.playbackDrained();
  });
}

// ---- holds ------------------------------------------------------------------------

void RodaziLive::beginHold(const std::shared_ptr<MirrorClient>& client, std::function<void()> done) {
  if (isHolding()) {
    if (done) done();
    return;
  }
  forgetLinesOfAReplacedConversation();
  isHolding_ = true;
  ownerWords_.reset();
  log(std::string("voz ao vivo · segurou · sessão ") +
      (phase() == Phase::idle ? "por abrir" : "aberta, fase " + std::string(name(phase()))));
  if (idleTask_) idleTask_->cancel();
  idleTask_.reset();
  heardLive_ = std::string();
  placeHeldLine(false);
  prepareTranscriber();
  if (phase() == Phase::idle) {
    start(client, Mode::push, std::move(done));
    return;
  }
  if (mode() == Mode::push) {
    interruptHer();
    sendDirect({{"type", "input_audio_buffer.clear"}});
    if (audio_) audio_->setMuted(false);
    setPhase(Phase::listening);
  }
  feedTranscriberIfHolding();
  if (done) done();
}

void RodaziLive::prepareTranscriber() {
  if (warmTranscriber_ || warming_) return;
  auto task = std::make_shared<Task>();
  warming_ = task;
  later([weakTask = std::weak_ptr<Task>(task)](RodaziLive& self) {
    auto t = weakTask.lock();
    if (!t || t->cancelled) return;
    self.services_.makeTranscriber([weak = self.weak_from_this(), weakTask](std::shared_ptr<VoiceSession> made) {
      auto self = weak.lock();
      auto t = weakTask.lock();
      // A language change or the session's end while it was made: it is not used.
      if (!self || !t || t->cancelled) {
        if (made) made->cancel();
        return;
      }
      self->warmTranscriber_ = std::move(made);
      self->warming_.reset();
      self->feedTranscriberIfHolding();
    });
  });
}

std::string RodaziLive::endHold() {
  if (!isHolding()) return {};
  isHolding_ = false;
  // Only push-to-talk closes the microphone again: hands-free keeps listening.
  if (audio_) audio_->setMuted(mode() == Mode::push);
  level_ = 0.0f;
  auto words = VoiceText::trimmed(heardLive());
  if (!words.empty()) ownerWords_ = words;
  const bool transcribing = holdTranscriber_ != nullptr;
  ++holdSerial_;
  stopHoldTranscriber(true);
  prepareTranscriber();
  if (phase() != Phase::idle && mode() == Mode::push) {
    if (pendingHold_ && pendingHold_->awaitingDeviceWords && pendingHold_->lineId)
      settlingHolds_[pendingHold_->serial] = *pendingHold_;
    setPendingHold(PendingHold{holdSerial_, words, transcribing, std::nullopt, std::nullopt, std::nullopt});
    tellWindowInView();
    outbox_.push({{"type", "input_audio_buffer.commit"}});
    outbox_.push(RealtimeClientEvent::createResponse(ResponseTool::throughRodazi));
    log("voz ao vivo · soltou · " + std::to_string(VoiceText::characters(words)) + " carac. ouvidos no aparelho · fase era " +
        std::string(name(phase())) + " · sessão " + (sessionOpened_ ? "pronta" : "ainda abrindo") + " · nível máximo " +
        corvane::Format::printfC("%.2f", holdPeak_));
    holdPeak_ = 0;
    setPhase(Phase::thinking);
    return words;
  }
  log(std::string("voz ao vivo · soltou sem turno · sessão ") + (phase() != Phase::idle ? "aberta" : "fechada") +
      " · modo " + std::string(name(mode())));
  return words;
}

void RodaziLive::cancelHold() {
  if (!isHolding()) return;
  isHolding_ = false;
  if (audio_) audio_->setMuted(mode() == Mode::push);
  level_ = 0.0f;
  stopHoldTranscriber(false);
  prepareTranscriber();
  heardLive_ = std::string();
  if (phase() != Phase::idle && mode() == Mode::push) {
    outbox_.push({{"type", "input_audio_buffer.clear"}});
    if (phase() == Phase::listening) restIfIdle();
  }
}

void RodaziLive::placeHeldLine(bool force) {
  forgetLinesOfAReplacedConversation();
  holdScreenReady_ = true;
  if (!pendingHold_ || pendingHold_->lineId) return;
  auto c = client();
  if (!c) return;
  auto hold = *pendingHold_;
  std::string text;
  if (!hold.words.empty()) text = hold.words;
  else if (hold.heard) text = *hold.heard;
  else if (force) text = std::string(linePlaceholder);
  else return;
  auto transcript = withOwnerLine(c->agentTranscript(), text);
  hold.lineId = transcript.lines.back().id;
  adopt(std::move(transcript), true);
  if (hold.itemId) hearingLines_[*hold.itemId] = *hold.lineId;
  const bool finished = hold.heard && !hold.awaitingDeviceWords;
  setPendingHold(finished ? std::nullopt : std::optional<PendingHold>(hold));
}

void RodaziLive::settleHeldWords(const std::string& words, int64_t serial) {
  forgetLinesOfAReplacedConversation();
  if (auto it = settlingHolds_.find(serial); it != settlingHolds_.end()) {
    auto hold = it->second;
    settlingHolds_.erase(it);
    if (!words.empty() && hold.lineId)
      if (auto c = client()) adopt(c->agentTranscript().replacingLine(*hold.lineId, words), true);
    scheduleTelling();
    return;
  }
  if (!pendingHold_ || pendingHold_->serial != serial) return;
  auto hold = *pendingHold_;
  hold.awaitingDeviceWords = false;
  if (!words.empty()) hold.words = words;
  if (!hold.lineId) {
    pendingHold_ = hold;
    if (holdScreenReady_) placeHeldLine(false);
    return;
  }
  setPendingHold(hold.heard ? std::nullopt : std::optional<PendingHold>(hold));
  if (!words.empty())
    if (auto c = client()) adopt(c->agentTranscript().replacingLine(*hold.lineId, words), true);
}

void RodaziLive::speechLanguageChanged() {
  if (warming_) warming_->cancel();
  warming_.reset();
  if (auto warm = std::exchange(warmTranscriber_, nullptr)) warm->cancel();
  prepareTranscriber();
}

// ---- the facade -------------------------------------------------------------------

void RodaziVoice::beginHold(const std::shared_ptr<MirrorClient>& client, std::function<void()> done) {
  speaker_->stop();
  live_->beginHold(client, std::move(done));
}

void RodaziVoice::startLive(const std::shared_ptr<MirrorClient>& client, std::function<void()> done) {
  speaker_->stop();
  live_->start(client, RodaziLive::Mode::free, std::move(done));
}

void RodaziVoice::moved(const std::string& device) {
  if (live_->phase() == RodaziLive::Phase::idle) return;
  live_->stop();
  ownProblem_ = "The conversation continued on " + device + ".";
}

}  // namespace tethra
