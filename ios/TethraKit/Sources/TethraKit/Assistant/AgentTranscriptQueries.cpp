// The questions the views ask of a transcript; none changes it.
#include "TethraKit/Assistant/AgentTranscript.h"

namespace tethra {

namespace {
using R = AgentLine::Role;
constexpr std::string_view kUnlockPrefix = "unlock-";
}  // namespace

std::optional<AgentLine> AgentTranscript::openQuestion() const {
  if (!isBusy) return std::nullopt;
  for (auto it = lines.rbegin(); it != lines.rend() && it->id > turnsClosedThrough; ++it)
    if (it->role == R::question && !it->answer) return *it;
  return std::nullopt;
}

std::optional<std::string> AgentTranscript::latestStep() const {
  if (!isBusy || isThinking) return std::nullopt;
  for (auto it = lines.rbegin(); it != lines.rend() && it->id > turnsClosedThrough; ++it) {
    if (it->role != R::step) continue;
    // An empty newest step hides the older ones.
    if (it->text.empty()) return std::nullopt;
    return it->text;
  }
  return std::nullopt;
}

std::optional<std::string> AgentTranscript::streamingText() const {
  if (!streamingLineId) return std::nullopt;
  for (const auto& l : lines)
    if (l.id == *streamingLineId) return l.text;
  return std::nullopt;
}

std::optional<std::string> AgentTranscript::lastReply() const {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (it->role == R::rodazi) return it->text;
  return std::nullopt;
}

std::optional<int64_t> AgentTranscript::lastLineId() const {
  if (lines.empty()) return std::nullopt;
  return lines.back().id;
}

std::optional<int64_t> AgentTranscript::lastRodaziLineId() const {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (it->role == R::rodazi) return it->id;
  return std::nullopt;
}

bool AgentTranscript::isFreeMode(WallTime now) const { return freeUntil && *freeUntil > now; }

bool AgentTranscript::canHandBack() const {
  if (isBusy) return false;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (it->role == R::user) return false;
    if (it->role == R::notice && (it->text == takenOverNotice || it->text == handedBackNotice))
      return it->text == takenOverNotice;
  }
  return false;
}

std::optional<AgentLine> AgentTranscript::pendingUnlock() const {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (it->role != R::question || !it->questionId || !it->questionId->starts_with(kUnlockPrefix)) continue;
    if (it->answer) return std::nullopt;
    return *it;
  }
  return std::nullopt;
}

std::optional<int64_t> AgentTranscript::suggestionsLiveId() const {
  if (isBusy || openQuestion() || pendingUnlock()) return std::nullopt;
  auto newestUser = lines.rend();
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (it->role == R::user) {
      newestUser = it;
      break;
    }
  for (auto it = lines.rbegin(); it != newestUser; ++it)
    if (it->role == R::card && it->card && it->card->kind == AgentCard::Kind::view) return it->id;
  return std::nullopt;
}

std::set<int64_t> AgentTranscript::liveCardIds(WallTime now) const {
  auto limit = now - std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double>(AgentCard::liveWindow));
  std::set<int64_t> live;
  for (auto kind : AgentCard::liveKinds) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      if (it->role != R::card || !it->card || it->card->kind != kind) continue;
      if (it->at >= limit) live.insert(it->id);
      break;
    }
  }
  return live;
}

}  // namespace tethra
