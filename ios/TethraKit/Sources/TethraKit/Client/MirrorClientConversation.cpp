// The conversation with the Mac's assistant: its events folded into the
// transcript (streamed text grows beside it), the owner's commands, the voice
// lines and other one-way messages, the Mac's history at each connection and
// the list of past conversations.
#include <boost/json/serialize.hpp>

#include <algorithm>

#include "CorvaneCore/IsoDate.h"
#include "TethraKit/Assistant/AgentNotifier.h"
#include "TethraKit/Client/MirrorClientDispatch.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Voice/VoiceText.h"

namespace tethra {

namespace json = boost::json;
using K = AgentEvent::Kind;

namespace {

bool endsTurn(K k) { return k == K::done || k == K::stopped || k == K::takenOver || k == K::reset; }
bool endsPointer(K k) { return endsTurn(k); }
// The events after which a say of this device is no longer waiting for the Mac: its turn began or was
// refused, or the conversation or the Mac moved on without it.
bool answersSay(K k) {
  return k == K::accepted || k == K::error || k == K::stopped || k == K::takenOver || k == K::reset;
}
bool isLogged(K k) {
  switch (k) {
    case K::reset: case K::stopped: case K::takenOver: case K::error: case K::done:
    case K::busy: case K::step: case K::thinking: case K::reply:
      return true;
    default:
      return false;
  }
}

std::size_t thoughtCount(const AgentTranscript& t) {
  return std::size_t(std::count_if(t.lines.begin(), t.lines.end(), [](const AgentLine& l) { return l.isThought; }));
}

json::object agentAction(std::string_view action) { return json::object{{"type", "agent"}, {"action", action}}; }

}  // namespace

// ---- the assistant's events ------------------------------------------------

void MirrorClient::receiveFromMac(const AgentEvent& event) {
  if (endsTurn(event.kind) && !promptsHeldByRodazi_.get().empty()) promptsHeldByRodazi_ = IdSet{};
  if (event.kind == K::reset && awaitingResetEcho_.get()) {
    // The Mac confirms the new conversation this client already started and shows.
    awaitingResetEcho_ = false;
    log("agente · conversa nova confirmada pelo Mac");
    return;
  }
  if (sayUnanswered_.get()) {
    // The Mac answers a say first, with "accepted" or an error, before anything of that turn ends it.
    // A "done" ahead of that answer left the Mac before it read the say (the turn state in its welcome
    // says "done" while no turn runs), so it must not close the turn this device just asked for.
    if (event.kind == K::done) {
      log("agente · fim de turno de antes do pedido · o pedido segue aberto");
      return;
    }
    if (answersSay(event.kind)) sayUnanswered_ = false;
  }
  if (isLogged(event.kind)) log(AgentEventLogLine::of(event.kind, event.text));
  if (event.kind == K::delta && !event.text) {
    const auto& streaming = agentTranscript_.get().streamingLineId;
    log("agente · fim do trecho · linha " + (streaming ? std::to_string(*streaming) : std::string("nenhuma")));
  }
  if (endsPointer(event.kind) && !agentPointers_.get().empty()) agentPointers_ = mct::AgentPointers{};
  if (event.kind == K::find && event.text && !event.text->empty()) {
    findRequests_ = findRequests_.get() + 1;
    findRequest_ = FindRequest{*event.text, findRequests_.get(), std::nullopt};
    log("agente · mostra a pasta no Find · " + *event.text);
  }
  receive(event);
  if (auto hook = onAgentEvent_.get()) hook(event);
}

void MirrorClient::receive(const AgentEvent& event) {
  const auto now = corvane::HostClock::wallNow();
  if (event.kind == K::delta && event.text) {
    const auto& streaming = agentTranscript_.get().streamingLineId;
    if (streaming && streamed_.get().streams(*streaming)) {
      // A piece of the line being streamed grows beside the transcript: no copy, no save.
      streamed_.mutate([&](StreamedText& s) { s.append(*streaming, *event.text); });
      return;
    }
    auto next = foldingStreamed().applying(event, now);
    auto line = next.streamingLineId;
    auto text = next.streamingText();
    agentTranscript_ = std::move(next);
    if (!transcriptLoaded_.get()) transcriptLoaded_ = true;
    if (line && text) streamed_.mutate([&](StreamedText& s) { s.begin(*line, std::move(*text)); });
    return;
  }
  if (event.kind == K::reset) conversationEpoch_ = conversationEpoch_.get() + 1;
  const auto thoughts = thoughtCount(agentTranscript_.get());
  auto next = foldingStreamed().applying(event, now);
  if (thoughtCount(next) > thoughts)
    log("agente · linha virou pensamento · por " + std::string(AgentEvent::rawValue(event.kind)));
  updateTranscript(std::move(next), event.kind != K::delta);
}

AgentTranscript MirrorClient::foldingStreamed() {
  const auto& current = agentTranscript_.get();
  if (!current.streamingLineId) return current;
  const int64_t line = *current.streamingLineId;
  std::optional<std::string> text;
  if (streamed_.get().streams(line) || streamed_.get().texts.count(line))
    streamed_.mutate([&](StreamedText& s) { text = s.end(line); });
  if (!text) return current;
  return current.replacingLine(line, std::move(*text));
}

void MirrorClient::updateTranscript(AgentTranscript transcript, bool persist) {
  agentTranscript_ = std::move(transcript);
  if (!transcriptLoaded_.get()) transcriptLoaded_ = true;
  if (persist && role_ == ConnectionRole::main && transcriptPersister_)
    transcriptPersister_->submit(agentTranscript_.get());
}

void MirrorClient::adoptTranscript(AgentTranscript transcript, bool persist) {
  updateTranscript(std::move(transcript), persist);
}

// ---- the owner's commands --------------------------------------------------

MirrorClient::AgentWords MirrorClient::takeAgentWords(const std::string& trimmed) {
  if (trimmed.empty()) return AgentWords::refused;
  auto question = agentTranscript_.get().openQuestion();
  if (question && question->questionId) {
    answerAgent(*question->questionId, trimmed);
    return AgentWords::answered;
  }
  return agentTranscript_.get().isBusy ? AgentWords::refused : AgentWords::fresh;
}

bool MirrorClient::sayToAgent(std::string_view text) {
  auto trimmed = VoiceText::trimmed(text);
  if (auto words = takeAgentWords(trimmed); words != AgentWords::fresh) return words == AgentWords::answered;
  say(std::move(trimmed));
  return true;
}

void MirrorClient::say(std::string text) {
  updateTranscript(agentTranscript_.get().saying(text, corvane::HostClock::wallNow()), true);
  send(sayMessage(text, false));
  if (isConnected_.get()) sayUnanswered_ = true;
}

bool MirrorClient::askAgent(std::string_view text) {
  auto trimmed = VoiceText::trimmed(text);
  if (auto words = takeAgentWords(trimmed); words != AgentWords::fresh) return words == AgentWords::answered;
  // The spoken words reach the transcript through the voice session, not here.
  auto next = agentTranscript_.get();
  next.isBusy = true;
  next.isVoiceTurn = true;
  next.streamingLineId.reset();
  next.lastStreamedLineId.reset();
  updateTranscript(std::move(next), true);
  send(sayMessage(trimmed, true));
  if (isConnected_.get()) sayUnanswered_ = true;
  return true;
}

void MirrorClient::answerAgent(const std::string& questionId, std::string_view text) {
  auto trimmed = VoiceText::trimmed(text);
  if (trimmed.empty()) return;
  updateTranscript(agentTranscript_.get().answering(questionId, trimmed, corvane::HostClock::wallNow()), true);
  auto message = agentAction("answer");
  message["id"] = questionId;
  message["text"] = trimmed;
  send(message);
}

bool MirrorClient::sendSuggestion(std::string_view text) {
  auto trimmed = VoiceText::trimmed(text);
  if (trimmed.empty() || !agentTranscript_.get().suggestionsLiveId()) return false;
  say(std::move(trimmed));
  return true;
}

bool MirrorClient::addToAgent(std::string_view text) {
  auto trimmed = VoiceText::trimmed(text);
  if (trimmed.empty()) return false;
  auto build = hostBuild(hostVersion_.get());
  if (!agentTranscript_.get().isBusy || !build || *build < addHostBuild || !isConnected_.get()) return false;
  auto message = agentAction("add");
  message["text"] = trimmed;
  send(message);
  return true;
}

void MirrorClient::stopAgent(std::string_view origin) {
  log("agente · parar pedido pelo " + std::string(origin));
  send(agentAction("stop"));
}

void MirrorClient::resetAgent() {
  receive(AgentEvent{K::reset, std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt});
  if (!agentPointers_.get().empty()) agentPointers_ = mct::AgentPointers{};
  awaitingResetEcho_ = true;
  send(agentAction("reset"));
}

void MirrorClient::resumeAgent() {
  updateTranscript(agentTranscript_.get().handingBack(corvane::HostClock::wallNow()), true);
  send(agentAction("resume"));
}

void MirrorClient::setAgentFreeMode(bool on, int64_t minutes) {
  auto message = agentAction("mode");
  message["free"] = on;
  if (on) message["minutes"] = minutes;
  send(message);
}

json::object MirrorClient::sayMessage(const std::string& text, bool voice) const {
  auto message = agentAction("say");
  message["text"] = text;
  if (voice) message["voice"] = true;
  if (const auto* tab = tabInView()) message["windowId"] = tab->windowId;
  return message;
}

const MirrorTab* MirrorClient::tabInView() const {
  if (!isLookingAtWindow_) return nullptr;
  for (const auto& tab : tabs_.get())
    if (tab.id == activeTabId_.get()) return tab.id != 0 && tab.windowId >= 1 ? &tab : nullptr;
  return nullptr;
}

// ---- voice lines and other one-way messages --------------------------------

std::optional<json::object> MirrorClient::voiceLineMessage(const AgentLine& line) {
  std::string_view action;
  if (line.role == AgentLine::Role::user) action = "heard";
  else if (line.role == AgentLine::Role::rodazi) action = "spoken";
  else return std::nullopt;
  if (line.text.empty() || line.text == AgentTranscript::hearingPlaceholder) return std::nullopt;
  auto message = agentAction(action);
  message["text"] = line.text;
  message["at"] = corvane::IsoDate::formatMillis(line.at);
  return message;
}

void MirrorClient::tellVoiceLine(const AgentLine& line) {
  auto message = voiceLineMessage(line);
  if (!message) return;
  auto link = task_.get();
  if (!isConnected_.get() || !link) {
    undeliveredVoiceLines_.mutate([&](std::vector<AgentLine>& kept) { kept.push_back(line); });
    return;
  }
  if (onSendForTests_) onSendForTests_(*message);
  link->sendText(json::serialize(*message), counted([weak = weak_from_this(), line](std::optional<LinkError> error) {
    if (!error) return;
    // The completion may come on the link's thread: the line is kept on the main strand.
    if (auto self = weak.lock())
      self->runOnMain([line](MirrorClient& c) {
        c.undeliveredVoiceLines_.mutate([&](std::vector<AgentLine>& kept) { kept.push_back(line); });
      });
  }));
}

void MirrorClient::sendLocalPanels(const std::vector<PanelRect>& rects, bool chatOpen) {
  json::array list;
  for (const auto& r : rects) {
    // The rectangle in standard form: a negative size turns positive and moves the origin.
    const double x = r.width < 0 ? r.x + r.width : r.x;
    const double y = r.height < 0 ? r.y + r.height : r.y;
    list.push_back(json::array{x, y, std::abs(r.width), std::abs(r.height)});
  }
  send(json::object{{"type", "local_panels"}, {"chat", chatOpen}, {"rects", std::move(list)}});
}

void MirrorClient::sendPresence(bool foreground) {
  if (!isConnected_.get()) return;
  send(json::object{{"type", "presence"}, {"foreground", foreground}});
}

void MirrorClient::setRodaziMacOrb(bool on) {
  send(json::object{{"type", "rodazi_mac_orb"}, {"on", on}});
  log(std::string("rodazi · flutuante no Mac · pedido ") + (on ? "ligar" : "desligar"));
}

// ---- the Mac's history at each connection ------------------------------------

std::vector<AgentLine> MirrorClient::takeUndeliveredVoiceLines() {
  auto taken = undeliveredVoiceLines_.get();
  if (!taken.empty()) undeliveredVoiceLines_ = std::vector<AgentLine>{};
  return taken;
}

void MirrorClient::receiveHistory(const json::object& m) {
  const auto* entries = hm::arrayAt(m, "entries");
  if (!entries || !std::all_of(entries->begin(), entries->end(), [](const auto& e) { return e.is_object(); })) return;
  auto transcript = AgentTranscript::rebuiltFromHistory(*entries, corvane::HostClock::wallNow());
  auto id = hm::textAt(m, "id");
  heavyState_.with([&](HeavyIds& ids) { ids.history = std::move(id); });
  finishHistory(std::move(transcript), m,
                "conversa do Mac recebida · " + std::to_string(entries->size()) + " evento(s)");
}

void MirrorClient::finishHistory(AgentTranscript transcript, const json::object& m, std::string note) {
  auto taken = takeUndeliveredVoiceLines();
  for (const auto& line : taken) {
    const auto kind = line.role == AgentLine::Role::user ? K::heard : K::spoken;
    transcript = std::move(transcript).applying(AgentEvent{kind, line.text, std::nullopt, std::nullopt, {}, std::nullopt},
                                                line.at);
  }
  if (const auto* mode = m.if_contains("mode"); mode && mode->is_string()) {
    auto until = hm::textAt(m, "freeUntil");
    transcript.freeUntil =
        mode->get_string() == "free" && until ? corvane::IsoDate::parseInternet(*until) : std::nullopt;
  }
  if (!streamed_.get().ids.empty() || !streamed_.get().texts.empty()) streamed_ = StreamedText{};
  conversationEpoch_ = conversationEpoch_.get() + 1;
  if (!taken.empty()) note += " · " + std::to_string(taken.size()) + " linha(s) da voz de volta";
  log("agente · " + note);
  updateTranscript(std::move(transcript), true);
  for (const auto& line : taken) tellVoiceLine(line);
}

void MirrorClient::receiveHistorySame() {
  auto taken = takeUndeliveredVoiceLines();
  std::string line = "agente · conversa do Mac igual à daqui · mantida";
  if (!taken.empty()) line += " · " + std::to_string(taken.size()) + " linha(s) da voz reenviada(s)";
  log(line);
  for (const auto& l : taken) tellVoiceLine(l);
}

// ---- past conversations ------------------------------------------------------

bool ConversationHistory::hostKnowsHistory(const std::optional<std::string>& version) {
  auto build = MirrorClient::hostBuild(version);
  return !build || *build >= historyHostBuild;
}

void MirrorClient::requestConversations(const std::optional<std::string>& query) {
  if (!ConversationHistory::hostKnowsHistory(hostVersion_.get())) {
    conversationHistory_ = conversationHistory_.get().needingNewerHost();
    return;
  }
  conversationHistory_ = conversationHistory_.get().requesting(query);
  auto message = agentAction("conversations");
  if (query) message["query"] = *query;
  send(message);
}

void MirrorClient::openConversation(const std::string& id) {
  auto message = agentAction("conversation");
  message["id"] = id;
  send(message);
}

void MirrorClient::deleteConversation(const std::string& id) {
  conversationHistory_ = conversationHistory_.get().deletingIds({id});
  auto message = agentAction("forget");
  message["ids"] = json::array{json::value(id)};
  send(message);
}

void MirrorClient::deleteAllConversations() {
  std::set<std::string> ids;
  for (const auto& s : conversationHistory_.get().list) ids.insert(s.id);
  conversationHistory_ = conversationHistory_.get().deletingIds(ids);
  auto message = agentAction("forget");
  message["all"] = true;
  send(message);
}

void MirrorClient::dismissConversationFailure() {
  conversationHistory_ = conversationHistory_.get().clearingFailure();
}

void MirrorClient::receiveConversationMessage(const json::object& m) {
  auto type = hm::textAt(m, "type");
  if (!type) return;
  const auto& h = conversationHistory_.get();
  if (*type == "agent_conversations") conversationHistory_ = h.receivingList(m);
  else if (*type == "agent_conversation") conversationHistory_ = h.receivingConversation(m);
  else if (*type == "agent_conversations_changed") conversationHistory_ = h.receivingChange(m);
}

}  // namespace tethra
