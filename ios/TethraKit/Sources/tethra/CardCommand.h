#pragma once
// tethra agent card <line>: one result card of the conversation with the
// Mac's assistant as text; with --fetch its file brought into the shelf (the
// path printed), with --save FILE a copy of that file written there.
#include <string>
#include <vector>

namespace tethra::cli {

class Session;

const char* cardUsage();
// `args` from "agent" on: "agent" "card" <line> [--fetch] [--save FILE].
int agentCard(Session& session, const std::vector<std::string>& args);
// "agent" "suggest" <line> <n> [--allow]: taps the structured card's suggestion n (from 1).
int agentSuggest(Session& session, const std::vector<std::string>& args);

}  // namespace tethra::cli
