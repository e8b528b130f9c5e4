#pragma once
// A past conversation rebuilt for showing: the Mac sends the words that were
// said and the conversation's stored items (steps, cards, questions, answers,
// pictures, errors, stops and take-overs); they merge into transcript lines.
#include <boost/json/object.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Assistant/AgentCard.h"
#include "TethraKit/Assistant/AgentLine.h"

namespace tethra {

// One said line of a past conversation, as "lines" of "agent_conversation" carry it.
struct ConversationLine {
  bool isUser = false;  // "role" "user"; any other role, or none, is the assistant's
  std::string text;
  corvane::HostClock::WallTime at{};
  bool isThought = false;
  int64_t id = 0;  // the line's position in the Mac's list, from 0
  // Needs a text "text" and an "at" in the conversation date form.
  static std::optional<ConversationLine> fromJson(const boost::json::object& o);
  friend bool operator==(const ConversationLine&, const ConversationLine&) = default;
};

struct ArchivedItem {
  enum class Kind { step, card, question, answered, image, error, stopped, takenOver };
  static constexpr std::array<Kind, 8> allKinds{Kind::step,  Kind::card,  Kind::question, Kind::answered,
                                                Kind::image, Kind::error, Kind::stopped,  Kind::takenOver};
  static std::string_view rawValue(Kind k);  // "taken_over" for takenOver
  static std::optional<Kind> kindFromRaw(std::string_view raw);

  using Dates = std::function<std::optional<corvane::HostClock::WallTime>(std::string_view)>;
  // The conversation's date reader: the internet date-time form without fractions.
  static std::optional<corvane::HostClock::WallTime> conversationDate(std::string_view text);

  Kind kind = Kind::step;
  corvane::HostClock::WallTime at{};
  std::optional<int64_t> after;
  std::optional<std::string> text;
  std::optional<std::string> id;
  std::vector<std::string> options;
  std::optional<AgentCard> card;

  // Needs a known "kind" and an "at" that `dates` reads.
  static std::optional<ArchivedItem> fromJson(const boost::json::object& o, const Dates& dates = conversationDate);
  friend bool operator==(const ArchivedItem&, const ArchivedItem&) = default;
};

namespace ArchivedChat {
enum class CardLook { content, fileMetadata, missing };

inline constexpr std::string_view endedFooter = "This conversation has ended.";
inline constexpr std::string_view activeFooter = "This conversation is still going. Continue it with Rodazi.";
inline constexpr std::string_view fileNote = "Shared in this conversation. The file itself is not kept in the history.";

// The lines and items merged in order, numbered 1, 2, 3 ... without gaps.
std::vector<AgentLine> lines(const std::vector<ConversationLine>& said, const std::vector<ArchivedItem>& items);
std::string_view footer(bool isActive);
CardLook cardLook(const std::optional<AgentCard>& card);
}  // namespace ArchivedChat

}  // namespace tethra
