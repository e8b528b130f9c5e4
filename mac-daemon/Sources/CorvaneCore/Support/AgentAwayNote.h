#pragma once
// What the assistant is told when the owner is away from the Mac and follows it on the phone's lock
// screen, and the name of the tool whose steps carry its one-line status there.
#include <string>
#include <string_view>

namespace corvane {

namespace AgentAwayNote {
inline constexpr std::string_view text =
    "[Context only, not a request \u2014 do not answer this note, answer only the message after it. The owner is "
    "not in the Wendrel app: they follow you on the phone's lock screen (Live Activity). Report progress with "
    "vorn_status, one short line, and start your final answer with one or two sentences that say the outcome.]";

// The note, an empty line, then the request (also when the request is empty).
inline std::string prefixing(std::string_view request) {
  std::string out(text);
  out += "\n\n";
  out += request;
  return out;
}
}  // namespace AgentAwayNote

namespace AgentStatusLine {
inline constexpr std::string_view tool = "vorn_status";
}  // namespace AgentStatusLine

}  // namespace corvane
