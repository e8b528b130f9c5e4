// The transcript's state machine, its local operations and its saved form.
#include "TethraKit/Assistant/AgentTranscript.h"

#include <algorithm>

#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/JsonRead.h"
#include "TethraKit/Assistant/LocaleText.h"
#include "TethraKit/Assistant/StoredRead.h"
#include "TethraKit/Assistant/WhiteSpace.h"
#include "TethraKit/Client/HostMessageRead.h"

namespace tethra {

namespace json = boost::json;

// ---- appending -------------------------------------------------------------

AgentLine AgentTranscript::newLine(AgentLine::Role role, std::string text, WallTime at) const {
  AgentLine l;
  l.id = nextId;
  l.role = role;
  l.text = std::move(text);
  l.at = at;
  return l;
}

void AgentTranscript::append(AgentLine::Role role, std::string text, WallTime at) {
  append(newLine(role, std::move(text), at));
}

void AgentTranscript::append(AgentLine l) {
  int64_t id = l.id;
  if (lines.size() >= maxLines) {
    // Drop the oldest lines in place rather than growing past the bound.
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(lines.size() - maxLines + 1));
  }
  lines.push_back(std::move(l));
  // Only the newest pictures and card previews are kept; the lines stay.
  std::size_t images = 0, previews = 0;
  for (const auto& x : lines) {
    images += x.image.has_value();
    previews += x.card && x.card->preview;
  }
  for (auto& x : lines) {
    if (images <= maxImages && previews <= maxCardPreviews) break;
    if (images > maxImages && x.image) {
      x.image.reset();
      --images;
    }
    if (previews > maxCardPreviews && x.card && x.card->preview) {
      x.card->preview.reset();
      --previews;
    }
  }
  nextId = id + 1;
}

AgentLine* AgentTranscript::line(std::optional<int64_t> id) {
  if (!id) return nullptr;
  for (auto& l : lines)
    if (l.id == *id) return &l;
  return nullptr;
}

// ---- local operations -------------------------------------------------------

void AgentTranscript::say(std::string text, WallTime at) {
  append(AgentLine::Role::user, std::move(text), at);
  isBusy = true;
  isVoiceTurn = false;
  streamingLineId.reset();
  lastStreamedLineId.reset();
}

void AgentTranscript::work() {
  isBusy = true;
  isVoiceTurn = true;
  streamingLineId.reset();
  lastStreamedLineId.reset();
}

void AgentTranscript::recordAnswer(std::string_view questionId, std::string text, WallTime at) {
  for (auto& l : lines) {
    if (l.questionId == questionId && !l.answer) {
      l.answer = text;
      append(AgentLine::Role::user, std::move(text), at);
      return;
    }
  }
}

void AgentTranscript::handBack(WallTime at) {
  append(AgentLine::Role::notice, std::string(handedBackNotice), at);
  isBusy = true;
}

void AgentTranscript::markThought(std::optional<int64_t> id) {
  auto* l = line(id);
  if (l && l->role == AgentLine::Role::rodazi && !l->isThought) l->isThought = true;
}

void AgentTranscript::replaceLine(int64_t id, std::string text) {
  if (auto* l = line(id)) l->text = std::move(text);
}

void AgentTranscript::prune(WallTime now) {
  auto limit = now - retention;
  auto dropped = std::erase_if(lines, [&](const AgentLine& l) { return l.at < limit; });
  if (dropped > 0 && lines.empty()) isBusy = false;
}

void AgentTranscript::closeTurn() {
  isBusy = false;
  isVoiceTurn = false;
  streamingLineId.reset();
  turnsClosedThrough = std::max(turnsClosedThrough, lines.empty() ? int64_t{0} : lines.back().id);
}

// ---- the state machine ------------------------------------------------------

void AgentTranscript::apply(const AgentEvent& e, WallTime at) {
  using K = AgentEvent::Kind;
  using R = AgentLine::Role;
  std::string text = e.text.value_or("");
  switch (e.kind) {
    case K::accepted:
      isBusy = true;
      isThinking = false;
      streamingLineId.reset();
      lastStreamedLineId.reset();
      turnsClosedThrough = std::max(turnsClosedThrough, lines.empty() ? int64_t{0} : lines.back().id);
      break;
    case K::step:
      markThought(streamingLineId ? streamingLineId : lastStreamedLineId);
      append(R::step, std::move(text), at);
      isThinking = false;
      break;
    case K::reply: reply(e, at); break;
    case K::image: {
      auto l = newLine(R::image, std::move(text), at);
      l.image = e.image;
      append(std::move(l));
      break;
    }
    case K::question: {
      auto l = newLine(R::question, std::move(text), at);
      l.questionId = e.id;
      l.options = e.options;
      append(std::move(l));
      break;
    }
    case K::answered:
      if (e.id) recordAnswer(*e.id, std::move(text), at);
      break;
    case K::error:
      append(R::error, e.text ? *e.text : std::string(genericError), at);
      streamingLineId.reset();
      break;
    case K::done: closeTurn(); break;
    case K::stopped:
      append(R::notice, std::string(stoppedNotice), at);
      closeTurn();
      break;
    case K::reset: {
      auto keep = freeUntil;
      *this = AgentTranscript{};
      freeUntil = keep;
      append(R::notice, std::string(newConversationNotice), at);
      break;
    }
    case K::takenOver:
      append(R::notice, std::string(takenOverNotice), at);
      closeTurn();
      break;
    case K::mode: mode(e, at); break;
    case K::delta: delta(e, at); break;
    case K::busy: isBusy = true; break;
    case K::thinking:
      markThought(streamingLineId ? streamingLineId : lastStreamedLineId);
      isThinking = true;
      break;
    case K::said: say(std::move(text), at); break;
    case K::asked: work(); break;
    case K::heard:
      if (!text.empty()) append(R::user, std::move(text), at);
      break;
    case K::spoken:
      if (!text.empty()) append(R::rodazi, std::move(text), at);
      break;
    case K::card:
      if (e.card) {
        auto l = newLine(R::card, e.card->caption ? *e.card->caption : std::move(text), at);
        l.card = e.card;
        append(std::move(l));
      }
      break;
    case K::find: break;
  }
}

void AgentTranscript::reply(const AgentEvent& e, WallTime at) {
  std::string text = e.text.value_or("");
  auto streamed = streamingLineId ? streamingLineId : lastStreamedLineId;
  auto* l = line(streamed);
  int64_t replyId;
  if (l && sameReply(l->text, text)) {
    l->text = std::move(text);
    l->isThought = isVoiceTurn;
    replyId = l->id;
  } else {
    markThought(streamed);
    auto fresh = newLine(AgentLine::Role::rodazi, std::move(text), at);
    fresh.isThought = isVoiceTurn;
    replyId = fresh.id;
    append(std::move(fresh));
  }
  lastReplyLineId = replyId;
  streamingLineId.reset();
  lastStreamedLineId.reset();
}

void AgentTranscript::delta(const AgentEvent& e, WallTime at) {
  if (!e.text) {
    if (streamingLineId) lastStreamedLineId = streamingLineId;
    streamingLineId.reset();
    return;
  }
  isBusy = true;
  if (auto* l = line(streamingLineId)) {
    l->text += *e.text;
    return;
  }
  auto piece = corvane::jr::trimmedStart(*e.text);
  if (piece.empty()) return;
  markThought(lastStreamedLineId);
  auto fresh = newLine(AgentLine::Role::rodazi, std::string(piece), at);
  fresh.isThought = isVoiceTurn;
  streamingLineId = fresh.id;
  append(std::move(fresh));
}

void AgentTranscript::mode(const AgentEvent& e, WallTime at) {
  std::optional<WallTime> end;
  if (e.text == "free" && e.id) end = corvane::IsoDate::parseInternet(*e.id);
  if (end == freeUntil) return;
  freeUntil = end;
  append(AgentLine::Role::notice, end ? freeModeNotice(*end) : std::string(freeModeOffNotice), at);
}

std::string AgentTranscript::freeModeNotice(WallTime until) {
  return "Free mode on until " + LocaleText::shortTime(until) + ".";
}

bool AgentTranscript::sameReply(std::string_view a, std::string_view b) {
  auto fold = [](std::string_view s) {
    std::string out;
    for (auto word : WhiteSpace::words(s)) {
      if (!out.empty()) out += ' ';
      out += word;
    }
    return out;
  };
  auto x = fold(a), y = fold(b);
  if (x.empty()) return false;
  return x.starts_with(y) || y.starts_with(x);
}

AgentTranscript AgentTranscript::rebuiltFromHistory(const json::array& entries, WallTime now) {
  AgentTranscript t;
  for (const auto& v : entries) {
    const auto* entry = v.if_object();
    if (!entry) continue;
    auto at = hm::textAt(*entry, "at");
    auto when = at ? corvane::IsoDate::parseInternet(*at) : std::nullopt;
    auto kind = hm::textAt(*entry, "kind");
    if (!kind) continue;
    if (*kind == "say") {
      t = std::move(t).saying(hm::textAt(*entry, "text").value_or(""), when.value_or(now));
      continue;
    }
    json::object copy = *entry;
    copy["type"] = "agent_event";
    if (auto event = AgentEvent::fromJson(copy)) t = std::move(t).applying(*event, when.value_or(now));
  }
  return t;
}

// ---- the saved form ---------------------------------------------------------

boost::json::object AgentTranscript::json() const {
  json::object o;
  json::array saved;
  saved.reserve(lines.size());
  for (const auto& l : lines) saved.emplace_back(l.storedJson());
  o["lines"] = std::move(saved);
  o["isBusy"] = isBusy;
  o["nextId"] = nextId;
  if (freeUntil) o["freeUntil"] = corvane::referenceSeconds(*freeUntil);
  o["turnsClosedThrough"] = turnsClosedThrough;
  return o;
}

std::optional<AgentTranscript> AgentTranscript::fromJson(const json::object& o) {
  StoredRead s{o};
  const auto* saved = s.present("lines");
  if (!saved || !saved->is_array()) return std::nullopt;
  AgentTranscript t;
  t.lines.reserve(saved->get_array().size());
  for (const auto& v : saved->get_array()) {
    const auto* obj = v.if_object();
    auto l = obj ? AgentLine::fromStored(*obj) : std::nullopt;
    if (!l) return std::nullopt;
    t.lines.push_back(std::move(*l));
  }
  // Past the lines every key is optional when absent; one present with another type refuses the record.
  t.isBusy = s.flag("isBusy").value_or(false);
  // Ids must keep rising: a stored next id at or below a line's id would let
  // two lines share one, so it is raised past the greatest id.
  int64_t greatest = 0;
  for (const auto& l : t.lines) greatest = std::max(greatest, l.id);
  t.nextId = std::max(s.integer("nextId").value_or(1), greatest + 1);
  if (auto free = s.number("freeUntil")) t.freeUntil = corvane::fromReferenceSeconds(*free);
  t.turnsClosedThrough = s.integer("turnsClosedThrough").value_or(0);
  if (!s.ok) return std::nullopt;
  return t;
}

}  // namespace tethra
