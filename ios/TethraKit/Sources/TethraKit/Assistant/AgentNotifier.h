#pragma once
// Two renderings of an assistant event outside the transcript: the title and
// body of a notification for the owner, and the client log's line.
#include <functional>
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

// One local notification, grouped under its thread.
struct Notification {
  std::string thread;
  std::string title;
  std::string body;
  friend bool operator==(const Notification&, const Notification&) = default;
};
// Shows a notification on a device that shows them.
using Post = std::function<void(const Notification&)>;

// The only app of this kit here is the assistant's Mac application, which the
// owner is looking at whenever it hears from the assistant.
inline constexpr bool appIsInFront = true;

// Posts the event's notification under `threadIdentifier` while the app is
// not in front; nothing for an event without one, or while it is in front.
void notify(const AgentEvent& event, bool inFront, const Post& post);
// In the assistant's Mac application: always in front, so nothing is posted.
void notify(const AgentEvent& event);
}  // namespace AgentNotifier

namespace AgentEventLogLine {
inline constexpr std::size_t errorLimit = 160;  // user-perceived characters
std::string of(AgentEvent::Kind kind, const std::optional<std::string>& text);
}  // namespace AgentEventLogLine

}  // namespace tethra
