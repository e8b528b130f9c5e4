#include "TethraKit/Panel/RodaziBar.h"

#include "TethraKit/Assistant/AgentTranscript.h"
#include "TethraKit/Voice/VoiceText.h"
#include "TethraKit/StepPhrase.h"

namespace tethra {

RodaziBarStatus::RodaziBarStatus(const AgentTranscript& transcript)
    : isBusy(transcript.isBusy),
      hasQuestion(transcript.openQuestion().has_value()),
      text(RodaziBar::status(transcript)) {}

std::string RodaziBar::status(const AgentTranscript& transcript) {
  if (transcript.openQuestion()) return std::string(waitingForAnswer);
  if (auto step = transcript.latestStep()) {
    if (auto line = StepPhrase::statusLine(*step)) return *line;
    return std::string(StepPhrase::present(StepPhrase::kind(*step)));
  }
  return std::string(transcript.streamingLineId ? answeringLine : thinkingLine);
}

bool RodaziBar::canSend(const RodaziBarStatus& status, std::string_view draft, bool connected) {
  if (!connected) return false;
  if (status.isBusy && !status.hasQuestion) return false;
  return !VoiceText::trimmed(draft).empty();
}

std::string_view RodaziBar::name(PillState s) {
  switch (s) {
    case PillState::microphone: return "microphone";
    case PillState::working: return "working";
    case PillState::question: return "question";
    case PillState::text: return "text";
    case PillState::live: return "live";
  }
  return "";
}

}  // namespace tethra
