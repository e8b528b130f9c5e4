#pragma once
// The assistant's past conversations as a device lists, searches, opens and
// deletes them. A plain value: every transition returns a new history; the
// client replaces its property whole with each message or request.
#include <boost/json/object.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Assistant/AgentLine.h"
#include "TethraKit/Assistant/ArchivedChat.h"

namespace tethra {

// One past conversation in a list.
struct ConversationSummary {
  using WallTime = corvane::HostClock::WallTime;
  std::string id;  // never empty
  std::string title;
  WallTime startedAt{};
  std::optional<WallTime> endedAt;
  bool isActive = false;
  std::optional<std::string> match;  // never empty when present

  static constexpr std::string_view untitled = "New conversation";
  std::string shownTitle() const { return title.empty() ? std::string(untitled) : title; }
  // Needs a non-empty text "id" and a "startedAt" in the conversation date form.
  static std::optional<ConversationSummary> fromJson(const boost::json::object& o);
  friend bool operator==(const ConversationSummary&, const ConversationSummary&) = default;
};

struct ConversationHistory {
  std::vector<ConversationSummary> list;
  std::optional<std::string> requested;   // the query of the last list request
  std::optional<std::string> shownQuery;  // the query `list` answers
  std::optional<std::string> note;
  bool isLoaded = false;
  std::map<std::string, std::vector<ConversationLine>> opened;
  std::map<std::string, std::vector<AgentLine>> chats;
  std::optional<std::string> failure;
  std::set<std::string> deleting;
  int64_t changes = 0;

  static constexpr std::chrono::milliseconds searchPause{300};
  static constexpr int64_t historyHostBuild = 299;
  static constexpr std::string_view olderHostNote = "Update Wendrel Host on this Mac to see the history.";

  // The search text trimmed of white space and line breaks; nothing when none is left.
  static std::optional<std::string> query(std::string_view text);
  // Whether a host of this version text keeps the history (unknown builds do).
  static bool hostKnowsHistory(const std::optional<std::string>& version);

  const ConversationSummary* active() const;
  std::vector<ConversationSummary> earlier() const;

  ConversationHistory requesting(std::optional<std::string> query) const;
  ConversationHistory deletingIds(const std::set<std::string>& ids) const;
  ConversationHistory needingNewerHost() const;
  ConversationHistory losingConnection() const;
  ConversationHistory clearingFailure() const;
  // "agent_conversations": taken only when its "query" answers the last request.
  ConversationHistory receivingList(const boost::json::object& reply) const;
  // "agent_conversation": the lines as sent and their rebuild into transcript lines.
  ConversationHistory receivingConversation(const boost::json::object& reply) const;
  // "agent_conversations_changed": a deletion report, or its refusal.
  ConversationHistory receivingChange(const boost::json::object& reply) const;

  friend bool operator==(const ConversationHistory&, const ConversationHistory&) = default;
};

// A text with the places to show strongly emphasised.
struct HighlightedText {
  std::string text;
  // Byte ranges [first, second) of `text` (UTF-8), in order, never overlapping.
  std::vector<std::pair<std::size_t, std::size_t>> strong;
  friend bool operator==(const HighlightedText&, const HighlightedText&) = default;
};

namespace ConversationHighlight {
// Every match of the query, ignoring case and diacritics, searched from the
// start and on from the end of each match; unmarked without a query.
HighlightedText text(std::string_view text, const std::optional<std::string>& query);
}  // namespace ConversationHighlight

}  // namespace tethra
