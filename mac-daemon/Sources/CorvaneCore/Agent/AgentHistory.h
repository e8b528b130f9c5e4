#pragma once
// The host's short-term record of what passed between the owner and the
// assistant: requests, steps, replies, pictures, questions, cards and the lines
// of a live voice conversation. A plain value: every recording returns a new
// history, pruned to at most 400 entries, 12 pictures and 48 hours.
#include <boost/json/object.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Agent/AgentCard.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Records/AgentWire.h"

namespace corvane {

struct AgentHistoryEntry {
  HostClock::WallTime at;
  std::string kind;  // an assistant event kind's raw value, "say" or "card"
  std::optional<std::string> text;
  std::optional<std::string> image;  // Base64 picture data
  std::optional<std::string> id;
  std::vector<std::string> options;
  std::optional<AgentCard> card;

  static constexpr std::string_view sayKind = "say";

  // A picture of its own, or a card with a preview.
  bool carriesPicture() const { return image.has_value() || (card && card->preview); }
  bool operator==(const AgentHistoryEntry&) const = default;
};

struct AgentHistory {
  std::vector<AgentHistoryEntry> entries;  // oldest first

  static constexpr std::size_t maxEntries = 400;
  static constexpr std::size_t maxImages = 12;
  // The most of its file that is read: 12 pictures of a message's size and 400 entries of
  // text fit well within it; a larger file is none the host wrote and reads as unreadable.
  static constexpr std::size_t readLimit = 16u << 20;
  static constexpr std::chrono::seconds retention{172'800};
  static constexpr std::chrono::seconds liveLineSlack{600};

  // Kinds `recording` keeps; voice lines ("heard", "spoken") enter only through `recordingLive`.
  static bool keeps(AgentEventKind kind);
  static bool isLive(AgentEventKind kind);

  AgentHistory recordingSay(std::string text, HostClock::WallTime at) const;
  // "reset" empties the history; a kind it does not keep leaves it as it is.
  AgentHistory recording(AgentEventKind kind, std::optional<std::string> text, std::optional<std::string> image,
                         std::optional<std::string> id, std::vector<std::string> options,
                         HostClock::WallTime at) const;
  AgentHistory recordingCard(const AgentCard& card, HostClock::WallTime at) const;
  // A voice line at its own time when that lies at most ten minutes back (and
  // not ahead), else at `now`; it goes after every entry not later than it.
  AgentHistory recordingLive(AgentEventKind kind, std::string text, std::optional<HostClock::WallTime> at,
                             HostClock::WallTime now) const;
  // Drops entries older than 48 hours before `t`, keeps the last 400, and
  // strips the pictures of all but the newest 12 entries that carry one.
  AgentHistory pruned(HostClock::WallTime t) const;

  // The devices' form: "type" "agent_history" and "entries".
  boost::json::object json() const;
  // The file's form, and its reader: nothing when any entry cannot be read.
  boost::json::object fileJson() const;
  static std::optional<AgentHistory> fromFile(const boost::json::object& o);

  // Never fails: the empty history when the file is missing, unreadable or malformed.
  static AgentHistory load(const std::filesystem::path& file);
  // Writes the whole history in one step; the error's description on failure.
  std::optional<std::string> save(const std::filesystem::path& file) const;

  bool operator==(const AgentHistory&) const = default;
};

}  // namespace corvane
