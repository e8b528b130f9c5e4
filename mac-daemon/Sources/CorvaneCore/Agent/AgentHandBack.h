#pragma once
// The request the assistant gets when the owner hands the Mac back to it after
// taking over for a moment. The live-activity planner recognises this exact text.
#include <string_view>

namespace corvane::AgentHandBack {

inline constexpr std::string_view message =
    "[The user took over the Mac for a moment and has now handed it back to you. Continue the task you were "
    "doing from where it stopped. Look at the window first, because the user may have changed things. If the "
    "task is already complete, say so in one line.]";

}  // namespace corvane::AgentHandBack
