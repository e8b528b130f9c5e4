#pragma once
// Context notes the host puts in front of an owner's request before the
// assistant sees it: which window the owner was looking at, and that the owner
// took windows back. Each note begins "[Context only, not a request", ends with
// "]" and is followed by a blank line, the frame the transcript reader strips.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace corvane {

struct AgentWindowNote {
  static constexpr std::size_t titleLimit = 120;  // characters

  std::string app;
  std::string title;
  int64_t windowId = 0;
  bool isHers = false;

  // The title is cut to its first 120 characters.
  AgentWindowNote(std::string app, std::string title, int64_t windowId, bool isHers);

  std::string note() const;
  // The note, a blank line, and the text unchanged.
  std::string prefixing(std::string_view text) const;
  bool operator==(const AgentWindowNote&) const = default;
};

struct AgentTakeoverNote {
  std::vector<std::string> apps;  // may be empty
  HostClock::WallTime at{};

  // The time of day in the short time style of the Mac's locale and time zone.
  std::string note() const;
  // The same with the locale and time zone named (ICU identifiers), for a Mac set up otherwise.
  std::string note(std::string_view locale, std::string_view timeZone) const;
  std::string prefixing(std::string_view text) const;
  bool operator==(const AgentTakeoverNote&) const = default;
};

namespace ConversationForget {
// Whether a forget announces a new conversation: only when the conversation in progress was
// among those forgotten and the worker confirmed it.
inline bool startsNewConversation(bool currentAmongThem, bool forgotten) { return currentAmongThem && forgotten; }
}  // namespace ConversationForget

}  // namespace corvane
