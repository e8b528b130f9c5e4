#pragma once
// The stored form of the assistant's activity in a conversation: one item per
// activity line (a step, a card, a question and its answer, a picture note, an
// error, a stop, a take-over), the segment that is the body of one turn file,
// the time window of one conversation, and the rule that places an item among
// the conversation's transcript lines.
#include <boost/json/object.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Agent/AgentCard.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Records/AgentWire.h"

namespace corvane {

struct AgentConversationLine;

struct AgentTurnItem {
  enum class Kind { step, card, question, answered, image, error, stopped, takenOver };
  static std::string_view rawValue(Kind k);  // "taken_over" for takenOver
  static std::optional<Kind> kindFrom(std::string_view raw);

  static constexpr std::size_t textLimit = 2000;  // characters

  HostClock::WallTime at{};
  Kind kind = Kind::step;
  std::optional<std::string> text;
  std::optional<std::string> id;
  std::vector<std::string> options;
  std::optional<AgentCard> card;

  AgentTurnItem() = default;
  // Cuts the text to its first 2000 characters and keeps the card without its preview.
  AgentTurnItem(HostClock::WallTime at, Kind kind, std::optional<std::string> text, std::optional<std::string> id,
                std::vector<std::string> options, std::optional<AgentCard> card);

  // The item an assistant event leaves in the archive; nothing for kinds that leave none
  // (cards come only through `fromCard`).
  static std::optional<AgentTurnItem> event(AgentEventKind kind, std::optional<std::string> text,
                                            std::optional<std::string> id, std::vector<std::string> options,
                                            HostClock::WallTime at);
  // A result card, its caption as the item's text.
  static AgentTurnItem fromCard(const AgentCard& card, HostClock::WallTime at);  // `card(_:at:)`

  // Weight toward a segment's byte cap: 64 plus the UTF-8 bytes of the texts the item carries.
  int64_t cost() const;
  // The devices' form: "kind", "at" (ISO 8601), "after", and "text", "id", "options", "card" when present.
  boost::json::object json(int64_t after) const;

  bool operator==(const AgentTurnItem&) const = default;
};

struct AgentConversationWindow {
  static constexpr std::chrono::seconds slack{2};

  HostClock::WallTime start{};
  std::optional<HostClock::WallTime> end;

  // At or after start - 2 s and, when there is an end, before it.
  bool contains(HostClock::WallTime t) const;
  // The window of a conversation that began at `start` and was followed by one that began at
  // `nextStart`: it ends 2 s before that next start, so consecutive windows never overlap.
  static AgentConversationWindow between(HostClock::WallTime start, std::optional<HostClock::WallTime> nextStart);
  // The same window, ended at `t` unless it already has an end.
  AgentConversationWindow closing(HostClock::WallTime t) const;

  bool operator==(const AgentConversationWindow&) const = default;
};

struct AgentTurnSegment {
  static constexpr int64_t currentVersion = 1;
  static constexpr std::size_t maxItems = 400;
  static constexpr int64_t maxBytes = 262'144;  // compared with the sum of the items' cost

  int64_t version = currentVersion;
  HostClock::WallTime startedAt{};
  std::vector<AgentTurnItem> items;  // in recording order

  AgentTurnSegment() = default;
  AgentTurnSegment(HostClock::WallTime startedAt, std::vector<AgentTurnItem> items);

  // The last 400 items, then the oldest dropped while the costs sum above 262,144.
  static std::vector<AgentTurnItem> bounded(std::vector<AgentTurnItem> items);

  HostClock::WallTime lastAt() const;
  AgentTurnSegment appending(AgentTurnItem item) const;
  // `items(in:)`: the items in the window, in stored order.
  std::vector<AgentTurnItem> itemsIn(const AgentConversationWindow& window) const;
  // Without the items that lie in any of the windows.
  AgentTurnSegment removing(const std::vector<AgentConversationWindow>& windows) const;

  // The segment file: compact JSON, dates as seconds since 2001 with fraction.
  std::string encoded() const;
  // Nothing for unreadable JSON, a missing key, an unknown item kind or a version above 1.
  // The segment is taken as the file holds it (not bounded).
  static std::optional<AgentTurnSegment> decode(std::string_view data);

  bool operator==(const AgentTurnSegment&) const = default;
};

namespace AgentConversationPlacement {
// The index of the first line dated later than `at`, or the number of lines: the device shows
// the item after that many lines.
int64_t after(HostClock::WallTime at, const std::vector<AgentConversationLine>& lines);
}  // namespace AgentConversationPlacement

}  // namespace corvane
