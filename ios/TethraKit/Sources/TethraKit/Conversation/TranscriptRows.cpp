#include "TethraKit/Conversation/TranscriptRows.h"

#include <chrono>
#include <variant>

namespace tethra {

namespace {

using Role = AgentLine::Role;

const AgentLine* lineOf(const ChatItem& item) {
  if (const auto* line = std::get_if<AgentLine>(&item.content)) return line;
  const auto& group = std::get<ActivityGroup>(item.content);
  return group.lines.empty() ? nullptr : &group.lines.front();
}

}  // namespace

std::size_t TranscriptRows::cutOf(const std::vector<AgentLine>& lines) {
  // The history runs through the owner's latest message; the turn is what answers it.
  for (std::size_t i = lines.size(); i > 0; --i)
    if (lines[i - 1].role == Role::user) return i;
  return 0;
}

std::string TranscriptRows::turnIdOf(const std::vector<AgentLine>& lines) {
  const std::size_t cut = cutOf(lines);
  if (cut == 0) return "turn-0";
  const auto& owner = lines[cut - 1];
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(owner.at.time_since_epoch()).count();
  return "turn-" + std::to_string(owner.id) + "-" + std::to_string(seconds);
}

std::optional<std::string> TranscriptRows::liveActivityId(const std::vector<ChatItem>& items,
                                                          std::optional<int64_t> streamingId) {
  for (std::size_t i = items.size(); i > 0; --i) {
    const auto& item = items[i - 1];
    if (std::holds_alternative<ActivityGroup>(item.content)) return item.id();
    const auto& line = std::get<AgentLine>(item.content);
    if (!streamingId || line.id != *streamingId) return std::nullopt;
  }
  return std::nullopt;
}

std::size_t TranscriptRows::lineIndex(const AgentLine& line, const std::vector<AgentLine>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].id == line.id) return i;
  return 0;
}

int64_t TranscriptRows::order(const ChatItem& item, const std::vector<AgentLine>& lines) {
  const AgentLine* line = lineOf(item);
  if (!line) return 0;
  return int64_t(lines.size()) - int64_t(lineIndex(*line, lines)) - 1;
}

TranscriptRows TranscriptRows::make(const AgentTranscript& transcript, const std::set<int64_t>& streamedIds,
                                    Voice voice, bool open, corvane::HostClock::WallTime now) {
  const auto& lines = transcript.lines;
  TranscriptRows rows;
  rows.cut = cutOf(lines);
  rows.turnId = turnIdOf(lines);
  rows.empty = lines.empty();
  const std::vector<AgentLine> historyLines(lines.begin(), lines.begin() + std::ptrdiff_t(rows.cut));
  const std::vector<AgentLine> turnLines(lines.begin() + std::ptrdiff_t(rows.cut), lines.end());
  const auto historyItems = ChatItems::make(historyLines);
  const auto turnItems = ChatItems::make(turnLines);

  const bool working = transcript.isBusy || voice.thinking || voice.speaking;
  const auto streaming = transcript.streamingLineId;
  if (transcript.isBusy || voice.thinking) rows.liveActivity = liveActivityId(turnItems, streaming);

  if (transcript.isBusy)
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      if (it->role == Role::question && !it->answer && it->id > transcript.turnsClosedThrough) {
        rows.openQuestions.insert(it->id);
        break;
      }
  if (const auto unlock = transcript.pendingUnlock()) rows.openQuestions.insert(unlock->id);
  if (open) rows.liveCards = transcript.liveCardIds(now);

  const auto lastId = transcript.lastLineId();
  auto rowOf = [&](const ChatItem& item, bool inTurn) {
    Row row{item};
    row.order = order(item, lines);
    if (const auto* line = std::get_if<AgentLine>(&item.content)) {
      row.questionOpen = rows.openQuestions.count(line->id) > 0;
      row.liveCard = rows.liveCards.count(line->id) > 0;
      if (inTurn) {
        row.streamed = streamedIds.count(line->id) > 0;
        const bool streams = row.streamed || (streaming && *streaming == line->id);
        row.settled = !streams && !(working && lastId && *lastId == line->id);
      }
    } else if (inTurn) {
      row.live = rows.liveActivity && *rows.liveActivity == item.id();
    }
    return row;
  };
  for (const auto& item : historyItems) rows.history.push_back(rowOf(item, false));
  for (const auto& item : turnItems) rows.turn.push_back(rowOf(item, true));
  rows.thinkingRow = transcript.isBusy && !streaming && !rows.liveActivity;
  rows.handBack = transcript.canHandBack();
  return rows;
}

}  // namespace tethra
