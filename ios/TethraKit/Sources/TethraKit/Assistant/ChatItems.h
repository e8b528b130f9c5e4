#pragma once
// The chat list's items: each unbroken run of step and thought lines folds into
// one activity row that tells what the assistant is doing, how long the run
// took and which kinds of step it made; every other line stands on its own.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Assistant/AgentLine.h"

namespace tethra {

struct ActivityTally {
  std::string label;
  int64_t count = 0;
  friend bool operator==(const ActivityTally&, const ActivityTally&) = default;
};

struct ActivityGroup {
  std::vector<AgentLine> lines;

  std::string id() const;  // "activity-" and the first line's id (0 without lines)
  std::vector<AgentLine> steps() const;
  std::vector<AgentLine> thoughts() const;
  // The first line's instant; the distant past for a group without lines.
  corvane::HostClock::WallTime startedAt() const;
  double duration() const;  // seconds from the first line to the last
  std::string currentPhrase() const;
  std::optional<std::string> detail() const;
  // Step labels by how often they occur, most first; ties keep their first appearance.
  std::vector<ActivityTally> tally() const;

  // Steps, and the assistant's lines shown as thinking.
  static bool belongs(const AgentLine& line);
  friend bool operator==(const ActivityGroup&, const ActivityGroup&) = default;
};

struct ChatItem {
  std::variant<AgentLine, ActivityGroup> content;
  std::string id() const;  // "line-7", or the group's id
  friend bool operator==(const ChatItem&, const ChatItem&) = default;
};

namespace ChatItems {
std::vector<ChatItem> make(const std::vector<AgentLine>& lines);
}

}  // namespace tethra
