#pragma once
// Two renderings of an assistant event outside the transcript: the title and
// body of a notification for the owner, and the client log's line.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "TethraKit/Assistant/AgentEvent.h"

namespace tethra {

namespace AgentNotifier {
inline constexpr std::string_view threadIdentifier = "rodazi";
// (title, body), or nothing for an event that tells the owner nothing.
std::optional<std::pair<std::string, std::string>> content(const AgentEvent& event);
}  // namespace AgentNotifier

namespace AgentEventLogLine {
inline constexpr std::size_t errorLimit = 160;  // user-perceived characters
std::string of(AgentEvent::Kind kind, const std::optional<std::string>& text);
}  // namespace AgentEventLogLine

}  // namespace tethra
