// The assistant conversation as the live voice drives it: the transcript
// replaced whole, spoken requests, additions and stops sent to the Mac's
// assistant, the window in view, and the voice's settled lines told to the
// Mac (kept for later when they cannot go now).
#include <boost/json/serialize.hpp>

#include "CorvaneCore/IsoDate.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Voice/VoiceText.h"

namespace tethra {

void MirrorClient::updateTranscript(AgentTranscript transcript, bool persist) {
  agentTranscript_ = std::move(transcript);
  if (persist && role_ == ConnectionRole::main && transcriptPersister_) transcriptPersister_->save(agentTranscript_.get());
}

bool MirrorClient::askAgent(const std::string& text) {
  auto trimmed = VoiceText::trimmed(text);
  if (trimmed.empty()) return false;
  const auto& transcript = agentTranscript_.get();
  if (auto question = transcript.openQuestion(); question && question->questionId) {
    answerAgent(*question->questionId, trimmed);
    return true;
  }
  if (transcript.isBusy) return false;
  auto next = transcript;
  next.isBusy = true;
  next.isVoiceTurn = true;
  next.streamingLineId.reset();
  next.lastStreamedLineId.reset();
  updateTranscript(std::move(next), true);
  send(sayMessage(trimmed, true));
  return true;
}

void MirrorClient::answerAgent(const std::string& questionId, const std::string& text) {
  auto trimmed = VoiceText::trimmed(text);
  if (trimmed.empty()) return;
  updateTranscript(agentTranscript_.get().answering(questionId, trimmed, corvane::HostClock::wallNow()), true);
  send({{"type", "agent"}, {"action", "answer"}, {"id", questionId}, {"text", trimmed}});
}

bool MirrorClient::addToAgent(const std::string& text) {
  auto trimmed = VoiceText::trimmed(text);
  if (trimmed.empty() || !agentTranscript_.get().isBusy || !addsToRunningTurn() || !isConnected_.get()) return false;
  send({{"type", "agent"}, {"action", "add"}, {"text", trimmed}});
  return true;
}

void MirrorClient::stopAgent(const std::string& origin) {
  ViewerLog::log("agente · parar pedido pelo " + origin);
  send({{"type", "agent"}, {"action", "stop"}});
}

boost::json::object MirrorClient::sayMessage(const std::string& text, bool voice) const {
  boost::json::object m{{"type", "agent"}, {"action", "say"}, {"text", text}};
  if (voice) m["voice"] = true;
  if (auto tab = tabInView()) m["windowId"] = tab->windowId;
  return m;
}

std::optional<MirrorTab> MirrorClient::tabInView() const {
  if (!isLookingAtWindow_) return std::nullopt;
  for (const auto& tab : tabs_.get()) {
    if (tab.id != activeTabId_.get()) continue;
    if (tab.id == MirrorTab::displayId || tab.windowId < 1) return std::nullopt;
    return tab;
  }
  return std::nullopt;
}

std::optional<boost::json::object> MirrorClient::voiceLineMessage(const AgentLine& line) {
  std::string_view action;
  if (line.role == AgentLine::Role::user) action = "heard";
  else if (line.role == AgentLine::Role::rodazi) action = "spoken";
  else return std::nullopt;
  if (line.text.empty() || line.text == AgentTranscript::hearingPlaceholder) return std::nullopt;
  return boost::json::object{
      {"type", "agent"}, {"action", action}, {"text", line.text}, {"at", corvane::IsoDate::formatMillis(line.at)}};
}

void MirrorClient::tellVoiceLine(const AgentLine& line) {
  auto message = voiceLineMessage(line);
  if (!message) return;
  auto keep = [](MirrorClient& c, const AgentLine& l) {
    c.undeliveredVoiceLines_.mutate([&](std::vector<AgentLine>& lines) { lines.push_back(l); });
  };
  auto link = task_.get();
  if (!isConnected_.get() || !link) {
    keep(*this, line);
    return;
  }
  if (onSendForTests_) onSendForTests_(*message);
  link->sendText(boost::json::serialize(*message), [weak = weak_from_this(), line, keep](std::optional<LinkError> error) {
    if (!error) return;
    if (auto self = weak.lock()) self->runOnMain([line, keep](MirrorClient& c) { keep(c, line); });
  });
}

}  // namespace tethra
