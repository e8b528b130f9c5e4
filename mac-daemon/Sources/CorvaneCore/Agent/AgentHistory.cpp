#include "CorvaneCore/Agent/AgentHistory.h"

#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>

#include <algorithm>
#include <utility>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/IsoDate.h"

namespace corvane {

namespace {

namespace bj = boost::json;

AgentHistory appending(const AgentHistory& h, AgentHistoryEntry e) {
  AgentHistory out = h;
  out.entries.push_back(std::move(e));
  return out;
}

// A date as the file writes it: whole seconds and "Z", nothing else.
std::optional<HostClock::WallTime> fileDate(const bj::value& v) {
  if (!v.is_string()) return std::nullopt;
  std::string_view text = v.get_string();
  auto t = IsoDate::parse(text);
  if (!t || IsoDate::format(*t) != text) return std::nullopt;
  return t;
}

std::optional<std::string> optionalText(const bj::object& o, std::string_view key, bool& ok) {
  const auto* v = o.if_contains(key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) {
    ok = false;
    return std::nullopt;
  }
  return std::string(v->get_string());
}

std::optional<AgentHistoryEntry> entryFromFile(const bj::value& v) {
  const auto* o = v.if_object();
  if (o == nullptr) return std::nullopt;
  const auto* at = o->if_contains("at");
  const auto* kind = o->if_contains("kind");
  const auto* options = o->if_contains("options");
  if (at == nullptr || kind == nullptr || !kind->is_string() || options == nullptr || !options->is_array())
    return std::nullopt;
  AgentHistoryEntry e;
  auto when = fileDate(*at);
  if (!when) return std::nullopt;
  e.at = *when;
  e.kind = std::string(kind->get_string());
  for (const auto& option : options->get_array()) {
    if (!option.is_string()) return std::nullopt;
    e.options.emplace_back(option.get_string());
  }
  bool ok = true;
  e.text = optionalText(*o, "text", ok);
  e.image = optionalText(*o, "image", ok);
  e.id = optionalText(*o, "id", ok);
  if (const auto* card = o->if_contains("card")) {
    const auto* cardObject = card->if_object();
    if (cardObject == nullptr) return std::nullopt;
    e.card = AgentCard::decodeStored(*cardObject);
    if (!e.card) return std::nullopt;
  }
  if (!ok) return std::nullopt;
  return e;
}

void putPresent(bj::object& o, std::string_view key, const std::optional<std::string>& v) {
  if (v) o[key] = *v;
}

}  // namespace

bool AgentHistory::keeps(AgentEventKind kind) {
  switch (kind) {
    case AgentEventKind::step:
    case AgentEventKind::reply:
    case AgentEventKind::image:
    case AgentEventKind::question:
    case AgentEventKind::answered:
    case AgentEventKind::error:
    case AgentEventKind::done:
    case AgentEventKind::stopped:
    case AgentEventKind::takenOver:
    case AgentEventKind::asked:
    case AgentEventKind::card:
      return true;
    default:
      return false;
  }
}

bool AgentHistory::isLive(AgentEventKind kind) {
  return kind == AgentEventKind::heard || kind == AgentEventKind::spoken;
}

AgentHistory AgentHistory::recordingSay(std::string text, HostClock::WallTime at) const {
  AgentHistoryEntry e;
  e.at = at;
  e.kind = std::string(AgentHistoryEntry::sayKind);
  e.text = std::move(text);
  return appending(*this, std::move(e)).pruned(at);
}

AgentHistory AgentHistory::recording(AgentEventKind kind, std::optional<std::string> text,
                                     std::optional<std::string> image, std::optional<std::string> id,
                                     std::vector<std::string> options, HostClock::WallTime at) const {
  if (kind == AgentEventKind::reset) return AgentHistory{};
  if (!keeps(kind)) return *this;
  AgentHistoryEntry e;
  e.at = at;
  e.kind = std::string(AgentEventKinds::rawValue(kind));
  e.text = std::move(text);
  e.image = std::move(image);
  e.id = std::move(id);
  e.options = std::move(options);
  return appending(*this, std::move(e)).pruned(at);
}

AgentHistory AgentHistory::recordingCard(const AgentCard& card, HostClock::WallTime at) const {
  AgentHistoryEntry e;
  e.at = at;
  e.kind = std::string(AgentEventKinds::rawValue(AgentEventKind::card));
  e.text = card.caption;
  e.card = card;
  return appending(*this, std::move(e)).pruned(at);
}

AgentHistory AgentHistory::recordingLive(AgentEventKind kind, std::string text,
                                         std::optional<HostClock::WallTime> at, HostClock::WallTime now) const {
  if (!isLive(kind)) return *this;
  HostClock::WallTime when = now;
  if (at && now - *at <= liveLineSlack) when = std::min(*at, now);
  AgentHistory out = *this;
  auto index = out.entries.size();
  while (index > 0 && out.entries[index - 1].at > when) --index;
  AgentHistoryEntry e;
  e.at = when;
  e.kind = std::string(AgentEventKinds::rawValue(kind));
  e.text = std::move(text);
  out.entries.insert(out.entries.begin() + static_cast<std::ptrdiff_t>(index), std::move(e));
  return out.pruned(now);
}

AgentHistory AgentHistory::pruned(HostClock::WallTime t) const {
  const auto oldest = t - retention;
  AgentHistory out;
  for (const auto& e : entries)
    if (e.at >= oldest) out.entries.push_back(e);
  if (out.entries.size() > maxEntries)
    out.entries.erase(out.entries.begin(),
                      out.entries.begin() + static_cast<std::ptrdiff_t>(out.entries.size() - maxEntries));
  std::size_t pictures = 0;
  for (auto it = out.entries.rbegin(); it != out.entries.rend(); ++it) {
    if (!it->carriesPicture()) continue;
    if (++pictures <= maxImages) continue;
    it->image.reset();
    if (it->card) it->card = it->card->withoutPreview();
  }
  return out;
}

bj::object AgentHistory::json() const {
  bj::array list;
  list.reserve(entries.size());
  for (const auto& e : entries) {
    bj::object o{{"at", IsoDate::format(e.at)}, {"kind", e.kind}};
    putPresent(o, "text", e.text);
    putPresent(o, "image", e.image);
    putPresent(o, "id", e.id);
    if (!e.options.empty()) o["options"] = bj::value_from(e.options);
    if (e.card) o["card"] = e.card->json();
    list.emplace_back(std::move(o));
  }
  return {{"type", "agent_history"}, {"entries", std::move(list)}};
}

bj::object AgentHistory::fileJson() const {
  bj::array list;
  list.reserve(entries.size());
  for (const auto& e : entries) {
    bj::object o{{"at", IsoDate::format(e.at)}, {"kind", e.kind}, {"options", bj::value_from(e.options)}};
    putPresent(o, "text", e.text);
    putPresent(o, "image", e.image);
    putPresent(o, "id", e.id);
    if (e.card) o["card"] = e.card->json();
    list.emplace_back(std::move(o));
  }
  return {{"entries", std::move(list)}};
}

std::optional<AgentHistory> AgentHistory::fromFile(const bj::object& o) {
  const auto* list = o.if_contains("entries");
  if (list == nullptr || !list->is_array()) return std::nullopt;
  AgentHistory h;
  h.entries.reserve(list->get_array().size());
  for (const auto& v : list->get_array()) {
    auto e = entryFromFile(v);
    if (!e) return std::nullopt;
    h.entries.push_back(std::move(*e));
  }
  return h;
}

AgentHistory AgentHistory::load(const std::filesystem::path& file) {
  auto data = Files::read(file, readLimit);
  if (!data) return {};
  boost::system::error_code ec;
  auto parsed = bj::parse(*data, ec);
  if (ec || !parsed.is_object()) return {};
  return fromFile(parsed.get_object()).value_or(AgentHistory{});
}

std::optional<std::string> AgentHistory::save(const std::filesystem::path& file) const {
  return Files::writeAtomically(file, bj::serialize(fileJson()));
}

}  // namespace corvane
