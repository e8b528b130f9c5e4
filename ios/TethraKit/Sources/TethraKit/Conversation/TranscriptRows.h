#pragma once
// The conversation list's rows, worked out from the transcript on every
// redraw: the transcript cut at the owner's latest message into the history
// and the current turn, each grouped into chat items, and what every row is
// given (live, settled, streamed, an open question, a live card, its order
// for the entrance). Qt-free; the list view and `tethra agent chat` read it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Assistant/AgentTranscript.h"
#include "TethraKit/Assistant/ChatItems.h"

namespace tethra {

struct TranscriptRows {
  struct Row {
    ChatItem item;
    // An activity row: the one still growing.
    bool live = false;
    // A line row: drawn whole (false while it streams or is the last line of a working turn).
    bool settled = true;
    // A line row: its text comes from the client's streamed store.
    bool streamed = false;
    bool questionOpen = false;
    bool liveCard = false;
    // How many lines follow the row's line in the transcript (the entrance's order).
    int64_t order = 0;
  };
  // What the live voice session is doing, for "working" and the live activity.
  struct Voice {
    bool thinking = false;
    bool speaking = false;
  };

  std::size_t cut = 0;
  std::string turnId;
  std::vector<Row> history;
  std::vector<Row> turn;
  std::optional<std::string> liveActivity;
  std::set<int64_t> openQuestions;
  std::set<int64_t> liveCards;
  bool empty = true;         // the empty state shows
  bool thinkingRow = false;  // busy with nothing streaming and no live activity
  bool handBack = false;     // the hand-back bar shows

  // The rows of `transcript`; `streamedIds` are the lines in the client's
  // streamed store; live cards only while the conversation is `open`.
  static TranscriptRows make(const AgentTranscript& transcript, const std::set<int64_t>& streamedIds, Voice voice,
                             bool open, corvane::HostClock::WallTime now);

  // One past the last line of the owner, or 0 when there is none.
  static std::size_t cutOf(const std::vector<AgentLine>& lines);
  // "turn-", the owner's latest line's id, "-" and its time in whole seconds
  // since 1970 (truncated toward zero); "turn-0" without one.
  static std::string turnIdOf(const std::vector<AgentLine>& lines);
  // The last activity item's id, when every item after it is the line being
  // streamed; none otherwise.
  static std::optional<std::string> liveActivityId(const std::vector<ChatItem>& items,
                                                   std::optional<int64_t> streamingId);
  // The number of lines after the item's line (an activity's first line); 0
  // for a line not found or a group without lines.
  static int64_t order(const ChatItem& item, const std::vector<AgentLine>& lines);
  // The first line with the same id, or 0 when none has it.
  static std::size_t lineIndex(const AgentLine& line, const std::vector<AgentLine>& lines);
};

}  // namespace tethra
