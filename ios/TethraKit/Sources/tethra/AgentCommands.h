#pragma once
// The conversation with the Mac's assistant on the command line, as the
// device's conversation view shows and drives it: `tethra agent chat` prints
// the status and the rows in their plain-text forms (each row after its line
// number, options and suggestion chips numbered); `answer`, `new`, `free`,
// `hand-back` act as the view's buttons do; `windows` lists her windows as
// the gallery lays them out and `watch` asks for one as her live card does.
#include <optional>
#include <string>
#include <vector>

namespace tethra {
struct AgentLine;
}

namespace tethra::cli {

class Session;
class TethraState;

const char* agentConversationUsage();
// Runs `args` (from "agent" on) when its second word is one of these commands; nothing otherwise.
std::optional<int> runAgentConversationCommand(TethraState& state, const std::vector<std::string>& args);
// A line of her turn other than her reply, as `tethra agent say` prints it when it comes: the owner's
// words after "> ", a card as `tethra agent card` prints it, her question with its options numbered as
// `tethra agent answer` takes them, anything else after its role; the lines of a longer text under the first.
std::string sayLineText(Session& session, const AgentLine& line);
// What a command that needs her says on a Mac whose welcome told it that she is not set up.
inline constexpr const char* notSetUpLine =
    "tethra: Rodazi is not set up on this Mac · the host installs her from its Rodazi page or when the owner's "
    "account reaches it; docs/host.md tells how to point agentCommand at her\n";

}  // namespace tethra::cli
