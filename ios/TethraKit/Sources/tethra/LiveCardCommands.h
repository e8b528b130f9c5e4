#pragma once
// `tethra agent card <line> toggle …|music …` and `tethra agent suggest`:
// the conversation's live cards driven from the command line as the device
// drives them, and a structured answer's suggestion chips tapped.
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Assistant/AgentLine.h"

namespace tethra {
class MirrorClient;
}

namespace tethra::cli {

class Session;

// The text form of a text, code, mail, view, toggles or music card as the
// conversation shows it now; a live card holds the Mac's feed until its state
// is in. None for the other kinds, and for a live card whose state did not
// come (the error line printed, `unanswered` set when given).
std::optional<std::string> resultCardText(Session& session, const AgentLine& line, bool* unanswered = nullptr);

// `words` follow the line: "toggle wifi|bluetooth|dark" or "music play|next|previous".
int actOnLiveCard(Session& session, const AgentLine& line, const std::vector<std::string>& words);

// Taps suggestion `n` (from 1) of the structured card on `line`, through the consent check;
// `allow` records consent for the assistant's provider first.
int tapSuggestion(Session& session, const AgentLine& line, int n, bool allow);

}  // namespace tethra::cli
