#include "TethraKit/Assistant/ChatItems.h"

#include <algorithm>

#include "TethraKit/Assistant/WhiteSpace.h"
#include "TethraKit/StepPhrase.h"

namespace tethra {

namespace {
std::string label(const AgentLine& step) { return StepPhrase::summary(step.text); }
}  // namespace

bool ActivityGroup::belongs(const AgentLine& l) {
  return l.role == AgentLine::Role::step || (l.role == AgentLine::Role::rodazi && l.isThought);
}

std::string ActivityGroup::id() const { return "activity-" + std::to_string(lines.empty() ? 0 : lines.front().id); }

std::vector<AgentLine> ActivityGroup::steps() const {
  std::vector<AgentLine> out;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(out),
               [](const AgentLine& l) { return l.role == AgentLine::Role::step; });
  return out;
}

std::vector<AgentLine> ActivityGroup::thoughts() const {
  std::vector<AgentLine> out;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(out),
               [](const AgentLine& l) { return l.role == AgentLine::Role::rodazi && l.isThought; });
  return out;
}

corvane::HostClock::WallTime ActivityGroup::startedAt() const {
  // The distant past: the earliest instant the calendar type holds.
  return lines.empty() ? corvane::HostClock::WallTime::min() : lines.front().at;
}

double ActivityGroup::duration() const {
  if (lines.empty()) return 0;
  return std::chrono::duration<double>(lines.back().at - lines.front().at).count();
}

std::string ActivityGroup::currentPhrase() const {
  auto all = steps();
  if (all.empty()) return "Thinking\u2026";
  return StepPhrase::phrase(all.back().text);
}

std::optional<std::string> ActivityGroup::detail() const {
  auto all = thoughts();
  if (all.empty()) return std::nullopt;
  auto pieces = WhiteSpace::lines(all.back().text);
  if (pieces.empty()) return std::nullopt;
  auto first = pieces.front();
  auto b = first.find_first_not_of(" \t");
  if (b == std::string_view::npos) return std::nullopt;
  return std::string(first.substr(b, first.find_last_not_of(" \t") - b + 1));
}

std::vector<ActivityTally> ActivityGroup::tally() const {
  std::vector<ActivityTally> out;
  for (const auto& step : steps()) {
    auto l = label(step);
    auto it = std::find_if(out.begin(), out.end(), [&](const ActivityTally& t) { return t.label == l; });
    if (it == out.end()) out.push_back({std::move(l), 1});
    else ++it->count;
  }
  std::stable_sort(out.begin(), out.end(), [](const ActivityTally& a, const ActivityTally& b) { return a.count > b.count; });
  return out;
}

std::string ChatItem::id() const {
  if (const auto* line = std::get_if<AgentLine>(&content)) return "line-" + std::to_string(line->id);
  return std::get<ActivityGroup>(content).id();
}

std::vector<ChatItem> ChatItems::make(const std::vector<AgentLine>& lines) {
  std::vector<ChatItem> items;
  ActivityGroup pending;
  auto close = [&] {
    if (pending.lines.empty()) return;
    items.push_back(ChatItem{std::move(pending)});
    pending = ActivityGroup{};
  };
  for (const auto& l : lines) {
    if (ActivityGroup::belongs(l)) {
      pending.lines.push_back(l);
      continue;
    }
    close();
    items.push_back(ChatItem{l});
  }
  close();
  return items;
}

}  // namespace tethra
