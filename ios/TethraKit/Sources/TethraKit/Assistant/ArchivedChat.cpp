#include "TethraKit/Assistant/ArchivedChat.h"

#include <algorithm>

#include "CorvaneCore/IsoDate.h"
#include "TethraKit/Assistant/AgentTranscript.h"
#include "TethraKit/Client/HostMessageRead.h"

namespace tethra {

namespace {
constexpr std::array<std::string_view, 8> kItemRaw{"step",  "card",  "question", "answered",
                                                   "image", "error", "stopped",  "taken_over"};
}

std::optional<ConversationLine> ConversationLine::fromJson(const boost::json::object& o) {
  auto role = hm::textAt(o, "role");
  auto text = hm::textAt(o, "text");
  auto at = hm::textAt(o, "at");
  auto when = at ? ArchivedItem::conversationDate(*at) : std::nullopt;
  if (!text || !when) return std::nullopt;
  return ConversationLine{role == "user", std::move(*text), *when, hm::boolAt(o, "thought").value_or(false)};
}

std::string_view ArchivedItem::rawValue(Kind k) { return kItemRaw[static_cast<std::size_t>(k)]; }

std::optional<ArchivedItem::Kind> ArchivedItem::kindFromRaw(std::string_view raw) {
  for (auto k : allKinds)
    if (rawValue(k) == raw) return k;
  return std::nullopt;
}

std::optional<corvane::HostClock::WallTime> ArchivedItem::conversationDate(std::string_view text) {
  return corvane::IsoDate::parseInternet(text);
}

std::optional<ArchivedItem> ArchivedItem::fromJson(const boost::json::object& o, const Dates& dates) {
  auto raw = hm::textAt(o, "kind");
  auto kind = raw ? kindFromRaw(*raw) : std::nullopt;
  auto at = hm::textAt(o, "at");
  auto when = at && dates ? dates(*at) : std::nullopt;
  if (!kind || !when) return std::nullopt;
  ArchivedItem item;
  item.kind = *kind;
  item.at = *when;
  item.after = hm::wholeAt(o, "after");
  item.text = hm::textAt(o, "text");
  item.id = hm::textAt(o, "id");
  item.options = hm::textsAt(o, "options").value_or(std::vector<std::string>{});
  if (const auto* card = hm::objectAt(o, "card")) item.card = AgentCard::fromJson(*card);
  return item;
}

namespace ArchivedChat {

namespace {

using R = AgentLine::Role;

AgentLine made(const std::vector<AgentLine>& result, R role, std::string text, corvane::HostClock::WallTime at) {
  AgentLine l;
  l.id = static_cast<int64_t>(result.size()) + 1;
  l.role = role;
  l.text = std::move(text);
  l.at = at;
  return l;
}

void add(std::vector<AgentLine>& result, const ArchivedItem& item) {
  using K = ArchivedItem::Kind;
  std::string text = item.text.value_or("");
  switch (item.kind) {
    case K::step: result.push_back(made(result, R::step, std::move(text), item.at)); break;
    case K::card: {
      auto l = made(result, R::card, item.card && item.card->caption ? *item.card->caption : std::move(text), item.at);
      l.card = item.card;
      result.push_back(std::move(l));
      break;
    }
    case K::question: {
      auto l = made(result, R::question, std::move(text), item.at);
      l.questionId = item.id;
      l.options = item.options;
      result.push_back(std::move(l));
      break;
    }
    case K::answered: {
      if (!item.id) return;
      auto asked = std::find_if(result.rbegin(), result.rend(),
                                [&](const AgentLine& l) { return l.questionId == item.id && !l.answer; });
      if (asked == result.rend()) return;
      AgentLine answered;
      answered.id = asked->id;
      answered.role = asked->role;
      answered.text = asked->text;
      answered.at = asked->at;
      answered.questionId = asked->questionId;
      answered.options = asked->options;
      answered.answer = text;
      *asked = std::move(answered);
      result.push_back(made(result, R::user, std::move(text), item.at));
      break;
    }
    case K::image: result.push_back(made(result, R::image, std::move(text), item.at)); break;
    case K::error:
      result.push_back(
          made(result, R::error, text.empty() ? std::string(AgentTranscript::genericError) : std::move(text), item.at));
      break;
    case K::stopped:
      result.push_back(made(result, R::notice, std::string(AgentTranscript::stoppedNotice), item.at));
      break;
    case K::takenOver:
      result.push_back(made(result, R::notice, std::string(AgentTranscript::takenOverNotice), item.at));
      break;
  }
}

}  // namespace

std::vector<AgentLine> lines(const std::vector<ConversationLine>& said, const std::vector<ArchivedItem>& items) {
  const auto n = static_cast<int64_t>(said.size());
  std::vector<int64_t> slots;
  slots.reserve(items.size());
  for (const auto& item : items) {
    if (item.after) {
      slots.push_back(std::min(*item.after, n));  // a negative slot is never reached
      continue;
    }
    auto later = std::find_if(said.begin(), said.end(), [&](const ConversationLine& l) { return l.at > item.at; });
    slots.push_back(later - said.begin());
  }
  std::vector<AgentLine> result;
  result.reserve(said.size() + items.size());
  for (int64_t k = 0; k <= n; ++k) {
    for (std::size_t i = 0; i < items.size(); ++i)
      if (slots[i] == k) add(result, items[i]);
    if (k == n) break;
    const auto& line = said[static_cast<std::size_t>(k)];
    auto l = made(result, line.isUser ? R::user : R::rodazi, line.text, line.at);
    l.isThought = !line.isUser && line.isThought;
    result.push_back(std::move(l));
  }
  return result;
}

std::string_view footer(bool isActive) { return isActive ? activeFooter : endedFooter; }

CardLook cardLook(const std::optional<AgentCard>& card) {
  if (!card) return CardLook::missing;
  return AgentCard::isFileKind(card->kind) ? CardLook::fileMetadata : CardLook::content;
}

}  // namespace ArchivedChat

}  // namespace tethra
