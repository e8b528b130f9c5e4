#pragma once
// The records of the assistant's past conversations as devices see them: one
// summary per conversation in a list, one line per readable message of an
// opened conversation, and the search over both.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace corvane {

struct AgentConversationSummary {
  std::string id;
  std::string title;  // as stored, notes not stripped
  HostClock::WallTime startedAt{};
  std::optional<HostClock::WallTime> endedAt;  // absent while in progress
  int64_t messageCount = 0;
  std::optional<std::string> match;  // the snippet that made it a search hit

  bool isActive() const { return !endedAt; }
  // "id", "title", "startedAt", "messages", "active"; "endedAt" and "match" when present.
  boost::json::object json() const;
  bool operator==(const AgentConversationSummary&) const = default;
};

struct AgentConversationLine {
  static constexpr std::string_view ownerRole = "user";
  static constexpr std::string_view herRole = "assistant";

  std::string role;
  std::string text;  // notes removed, trimmed
  HostClock::WallTime at{};
  bool isThought = false;  // an assistant message that went with a tool call

  // "role", "text", "at"; "thought": true only when it is one.
  boost::json::object json() const;
  bool operator==(const AgentConversationLine&) const = default;
};

namespace AgentConversationSearch {

struct Spoken {
  std::string session;
  std::string content;
};

// The candidates (newest first, as given) that match the query: by the earliest spoken message
// of the conversation that contains it (its snippet becomes `match`), or else by the title with
// its notes removed. The order of the candidates is kept.
std::vector<AgentConversationSummary> found(const std::vector<AgentConversationSummary>& summaries,
                                            const std::vector<Spoken>& spoken, std::string_view query);

}  // namespace AgentConversationSearch

}  // namespace corvane
