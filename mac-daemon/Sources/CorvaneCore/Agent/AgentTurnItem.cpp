#include "CorvaneCore/Agent/AgentTurnItem.h"

#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <array>
#include <utility>

#include "CorvaneCore/Agent/AgentConversation.h"
#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/JsonRead.h"

namespace corvane {

namespace {

namespace bj = boost::json;
using TurnKind = AgentTurnItem::Kind;

constexpr std::array<std::pair<TurnKind, std::string_view>, 8> turnKindNames{{
    {TurnKind::step, "step"},
    {TurnKind::card, "card"},
    {TurnKind::question, "question"},
    {TurnKind::answered, "answered"},
    {TurnKind::image, "image"},
    {TurnKind::error, "error"},
    {TurnKind::stopped, "stopped"},
    {TurnKind::takenOver, "taken_over"},
}};

std::optional<std::string> cutToLimit(std::optional<std::string> text) {
  if (text && text->size() > AgentTurnItem::textLimit) *text = jr::graphemePrefix(*text, AgentTurnItem::textLimit);
  return text;
}

int64_t utf8Bytes(const std::optional<std::string>& t) { return t ? static_cast<int64_t>(t->size()) : 0; }

// A number of the file; true and false are not numbers here.
std::optional<double> fileNumber(const bj::value* v) {
  if (v == nullptr || v->is_bool()) return std::nullopt;
  return jr::real(*v);
}

// An optional text key: missing, null or of another type reads as absent.
std::optional<std::string> itemText(const bj::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string(v->get_string());
}

std::optional<AgentTurnItem> itemFromFile(const bj::value& v) {
  const auto* o = v.if_object();
  if (o == nullptr) return std::nullopt;
  auto at = fileNumber(o->if_contains("at"));
  const auto* kind = o->if_contains("kind");
  const auto* options = o->if_contains("options");
  if (!at || kind == nullptr || !kind->is_string() || options == nullptr || !options->is_array()) return std::nullopt;
  auto k = AgentTurnItem::kindFrom(kind->get_string());
  if (!k) return std::nullopt;
  AgentTurnItem item;
  item.at = fromReferenceSeconds(*at);
  item.kind = *k;
  for (const auto& option : options->get_array()) {
    if (!option.is_string()) return std::nullopt;
    item.options.emplace_back(option.get_string());
  }
  item.text = itemText(*o, "text");
  item.id = itemText(*o, "id");
  if (const auto* card = o->if_contains("card"); card != nullptr && !card->is_null()) {
    const auto* cardObject = card->if_object();
    if (cardObject == nullptr) return std::nullopt;
    item.card = AgentCard::decodeStored(*cardObject);
    if (!item.card) return std::nullopt;
  }
  return item;
}

bj::array textArray(const std::vector<std::string>& list) {
  bj::array a;
  a.reserve(list.size());
  for (const auto& t : list) a.emplace_back(t);
  return a;
}

}  // namespace

std::string_view AgentTurnItem::rawValue(TurnKind k) {
  for (const auto& [kind, name] : turnKindNames)
    if (kind == k) return name;
  return "step";
}

std::optional<TurnKind> AgentTurnItem::kindFrom(std::string_view raw) {
  for (const auto& [kind, name] : turnKindNames)
    if (name == raw) return kind;
  return std::nullopt;
}

AgentTurnItem::AgentTurnItem(HostClock::WallTime at, TurnKind kind, std::optional<std::string> text,
                             std::optional<std::string> id, std::vector<std::string> options,
                             std::optional<AgentCard> card)
    : at(at), kind(kind), text(cutToLimit(std::move(text))), id(std::move(id)), options(std::move(options)) {
  if (card) this->card = card->withoutPreview();
}

std::optional<AgentTurnItem> AgentTurnItem::event(AgentEventKind kind, std::optional<std::string> text,
                                                  std::optional<std::string> id, std::vector<std::string> options,
                                                  HostClock::WallTime at) {
  auto k = kindFrom(AgentEventKinds::rawValue(kind));
  if (!k || *k == TurnKind::card) return std::nullopt;
  return AgentTurnItem(at, *k, std::move(text), std::move(id), std::move(options), std::nullopt);
}

AgentTurnItem AgentTurnItem::fromCard(const AgentCard& card, HostClock::WallTime at) {
  return AgentTurnItem(at, TurnKind::card, card.caption, std::nullopt, {}, card);
}

int64_t AgentTurnItem::cost() const {
  int64_t sum = 64 + utf8Bytes(text) + utf8Bytes(id);
  if (card) {
    sum += utf8Bytes(card->caption) + utf8Bytes(card->name) + utf8Bytes(card->path) + utf8Bytes(card->text) + utf8Bytes(card->title) +
           utf8Bytes(card->blocks);
    if (card->mail) sum += static_cast<int64_t>(card->mail->snippet.size() + card->mail->subject.size());
  }
  for (const auto& o : options) sum += static_cast<int64_t>(o.size());
  return sum;
}

bj::object AgentTurnItem::json(int64_t after) const {
  bj::object o{{"kind", rawValue(kind)}, {"at", IsoDate::format(at)}, {"after", after}};
  if (text) o["text"] = *text;
  if (id) o["id"] = *id;
  if (!options.empty()) o["options"] = textArray(options);
  if (card) o["card"] = card->json();
  return o;
}

// ---- windows ----

bool AgentConversationWindow::contains(HostClock::WallTime t) const {
  return t >= start - slack && (!end || t < *end);
}

AgentConversationWindow AgentConversationWindow::between(HostClock::WallTime start,
                                                         std::optional<HostClock::WallTime> nextStart) {
  AgentConversationWindow w{start, std::nullopt};
  if (nextStart) w.end = *nextStart - slack;
  return w;
}

AgentConversationWindow AgentConversationWindow::closing(HostClock::WallTime t) const {
  return {start, end ? end : std::optional(t)};
}

// ---- segments ----

AgentTurnSegment::AgentTurnSegment(HostClock::WallTime startedAt, std::vector<AgentTurnItem> items)
    : startedAt(startedAt), items(bounded(std::move(items))) {}

std::vector<AgentTurnItem> AgentTurnSegment::bounded(std::vector<AgentTurnItem> items) {
  if (items.size() > maxItems) items.erase(items.begin(), items.end() - static_cast<std::ptrdiff_t>(maxItems));
  int64_t sum = 0;
  for (const auto& i : items) sum += i.cost();
  std::size_t drop = 0;
  while (sum > maxBytes && drop < items.size()) sum -= items[drop++].cost();
  items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(drop));
  return items;
}

HostClock::WallTime AgentTurnSegment::lastAt() const { return items.empty() ? startedAt : items.back().at; }

AgentTurnSegment AgentTurnSegment::appending(AgentTurnItem item) const {
  auto list = items;
  list.push_back(std::move(item));
  return AgentTurnSegment(startedAt, std::move(list));
}

std::vector<AgentTurnItem> AgentTurnSegment::itemsIn(const AgentConversationWindow& window) const {
  std::vector<AgentTurnItem> out;
  for (const auto& i : items)
    if (window.contains(i.at)) out.push_back(i);
  return out;
}

AgentTurnSegment AgentTurnSegment::removing(const std::vector<AgentConversationWindow>& windows) const {
  std::vector<AgentTurnItem> kept;
  for (const auto& i : items)
    if (std::none_of(windows.begin(), windows.end(), [&](const auto& w) { return w.contains(i.at); }))
      kept.push_back(i);
  return AgentTurnSegment(startedAt, std::move(kept));
}

std::string AgentTurnSegment::encoded() const {
  bj::array list;
  list.reserve(items.size());
  for (const auto& i : items) {
    bj::object o{{"at", referenceSeconds(i.at)}, {"kind", AgentTurnItem::rawValue(i.kind)}, {"options", textArray(i.options)}};
    if (i.text) o["text"] = *i.text;
    if (i.id) o["id"] = *i.id;
    if (i.card) o["card"] = i.card->json();
    list.emplace_back(std::move(o));
  }
  bj::object file{{"version", version}, {"startedAt", referenceSeconds(startedAt)}, {"items", std::move(list)}};
  return bj::serialize(file);
}

std::optional<AgentTurnSegment> AgentTurnSegment::decode(std::string_view data) {
  auto parsed = jr::parseObject(data);
  if (!parsed) return std::nullopt;
  const auto* version = parsed->if_contains("version");
  auto started = fileNumber(parsed->if_contains("startedAt"));
  const auto* list = parsed->if_contains("items");
  if (version == nullptr || !started || list == nullptr || !list->is_array()) return std::nullopt;
  auto v = version->is_bool() ? std::nullopt : jr::integer(*version);
  if (!v || *v > currentVersion) return std::nullopt;
  AgentTurnSegment segment;
  segment.version = *v;
  segment.startedAt = fromReferenceSeconds(*started);
  segment.items.reserve(list->get_array().size());
  for (const auto& entry : list->get_array()) {
    auto item = itemFromFile(entry);
    if (!item) return std::nullopt;
    segment.items.push_back(std::move(*item));
  }
  return segment;
}

// ---- placement ----

int64_t AgentConversationPlacement::after(HostClock::WallTime at, const std::vector<AgentConversationLine>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].at > at) return static_cast<int64_t>(i);
  return static_cast<int64_t>(lines.size());
}

}  // namespace corvane
