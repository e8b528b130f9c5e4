#include "TethraKit/Ridirir/RidirirModel.h"

#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cmath>
#include <charconv>
#include <string_view>

#include "TethraKit/Client/HostMessageRead.h"

namespace tethra {

namespace ridirir_model_detail {
namespace json = boost::json;

bool answeredOk(const json::object& m) { return hm::boolAt(m, "ok") == true; }

// The objects of an array of objects; nothing when any entry is not one.
std::optional<std::vector<const json::object*>> objects(const json::object& m, std::string_view key) {
  const auto* value = m.if_contains(key);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<const json::object*> out;
  out.reserve(value->get_array().size());
  for (const auto& entry : value->get_array()) {
    if (!entry.is_object()) return std::nullopt;
    out.push_back(&entry.get_object());
  }
  return out;
}

// Whole numbers without a fraction part, others in their shortest exact form.
void appendNumber(std::string& out, double d) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
  if (ec == std::errc()) out.append(buffer, end);
}

// Compact JSON whose objects list their keys in code-point order at every depth.
void appendSorted(std::string& out, const json::value& v) {
  switch (v.kind()) {
    case json::kind::object: {
      const auto& o = v.get_object();
      std::vector<const json::key_value_pair*> entries;
      entries.reserve(o.size());
      for (const auto& e : o) entries.push_back(&e);
      std::stable_sort(entries.begin(), entries.end(),
                       [](const auto* a, const auto* b) { return a->key() < b->key(); });
      out += '{';
      bool first = true;
      for (const auto* e : entries) {
        if (!first) out += ',';
        first = false;
        out += json::serialize(json::string_view(e->key()));
        out += ':';
        appendSorted(out, e->value());
      }
      out += '}';
      return;
    }
    case json::kind::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v.get_array()) {
        if (!first) out += ',';
        first = false;
        appendSorted(out, e);
      }
      out += ']';
      return;
    }
    case json::kind::string: out += json::serialize(v.get_string()); return;
    case json::kind::double_: appendNumber(out, v.get_double()); return;
    case json::kind::int64: out += std::to_string(v.get_int64()); return;
    case json::kind::uint64: out += std::to_string(v.get_uint64()); return;
    case json::kind::bool_: out += v.get_bool() ? "true" : "false"; return;
    case json::kind::null: out += "null"; return;
  }
}

std::string flatText(const json::value& v) {
  switch (v.kind()) {
    case json::kind::string: return std::string(v.get_string());
    case json::kind::bool_: return v.get_bool() ? "1" : "0";
    case json::kind::int64: return std::to_string(v.get_int64());
    case json::kind::uint64: return std::to_string(v.get_uint64());
    case json::kind::double_: {
      std::string out;
      appendNumber(out, v.get_double());
      return out;
    }
    case json::kind::null: return "null";
    case json::kind::object:
    case json::kind::array: break;
  }
  std::string out;
  appendSorted(out, v);
  return out;
}

std::optional<RidirirMessage::Role> roleFrom(const json::object& m) {
  auto role = hm::textAt(m, "role");
  if (role == "user") return RidirirMessage::Role::user;
  if (role == "assistant") return RidirirMessage::Role::assistant;
  return std::nullopt;
}
}  // namespace ridirir_model_detail

namespace rmd = ridirir_model_detail;
namespace json = boost::json;

// ---- setup, groups, sessions ------------------------------------------------------

std::optional<RidirirSetup> RidirirSetup::fromJson(const json::object& m) {
  auto state = hm::textAt(m, "state");
  if (!state) return std::nullopt;
  if (*state == "installing") return RidirirSetup{Kind::installing, hm::textAt(m, "stage").value_or("")};
  if (*state == "failed") return RidirirSetup{Kind::failed, hm::textAt(m, "error").value_or("The Mac could not do that.")};
  if (*state == "missing") return RidirirSetup{Kind::missing, std::nullopt};
  if (*state == "ready") return RidirirSetup{Kind::ready, std::nullopt};
  return std::nullopt;
}

std::variant<RidirirSetup, FindError> RidirirSetup::reply(const json::object& m) {
  if (!rmd::answeredOk(m)) return FindError::refusal(m);
  if (auto setup = fromJson(m)) return *setup;
  return FindError::malformed();
}

std::optional<RidirirGroup> RidirirGroup::fromJson(const json::value& value) {
  if (!value.is_object()) return std::nullopt;
  const auto& m = value.get_object();
  auto id = hm::textAt(m, "id");
  if (!id || id->empty()) return std::nullopt;
  return RidirirGroup{std::move(*id), hm::textAt(m, "name").value_or(""), hm::intAt(m, "order").value_or(0),
                      hm::boolAt(m, "collapsed").value_or(false)};
}

RidirirFiling RidirirFiling::fromJson(const json::object& m) {
  RidirirFiling filing;
  if (const auto* group = m.if_contains("group")) filing.group = RidirirGroup::fromJson(*group);
  filing.pinned = hm::boolAt(m, "pinned").value_or(false);
  filing.archived = hm::boolAt(m, "archived").value_or(false);
  return filing;
}

std::optional<RidirirSession::Live> RidirirSession::liveFrom(const json::object& m) {
  auto live = hm::textAt(m, "live");
  if (live == "idle") return Live::idle;
  if (live == "busy") return Live::busy;
  return std::nullopt;
}

std::optional<RidirirSession> RidirirSession::fromJson(const json::object& m) {
  auto id = hm::textAt(m, "id");
  if (!id || id->empty()) return std::nullopt;
  RidirirSession s;
  s.id = std::move(*id);
  s.title = hm::textAt(m, "title").value_or("Untitled session");
  s.cwd = hm::textAt(m, "cwd");
  s.project = hm::textAt(m, "project").value_or("");
  s.branch = hm::textAt(m, "branch");
  if (s.branch == "HEAD") s.branch.reset();
  // A time that nanosecond calendar time cannot hold (about 1678 to 2261) reads as none.
  if (auto ms = hm::numberAt(m, "modified"); ms && std::isfinite(*ms) && std::abs(*ms) <= 9.2e12)
    s.modified = corvane::HostClock::WallTime(
        std::chrono::duration_cast<corvane::HostClock::WallTime::duration>(std::chrono::duration<double, std::milli>(*ms)));
  s.live = liveFrom(m);
  s.owned = hm::boolAt(m, "owned").value_or(false);
  s.filing = RidirirFiling::fromJson(m);
  s.bell = hm::boolAt(m, "bell").value_or(false);
  return s;
}

std::variant<std::vector<RidirirSession>, FindError> RidirirSession::reply(const json::object& m) {
  if (!rmd::answeredOk(m)) return FindError::refusal(m);
  auto items = rmd::objects(m, "items");
  if (!items) return FindError::malformed();
  std::vector<RidirirSession> out;
  for (const auto* item : *items)
    if (auto s = fromJson(*item)) out.push_back(std::move(*s));
  return out;
}

RidirirSession RidirirSession::renamed(std::string newId, std::optional<std::string> newTitle) const {
  RidirirSession copy = *this;
  copy.id = std::move(newId);
  if (newTitle) copy.title = std::move(*newTitle);
  copy.owned = true;
  copy.filing = {};
  copy.bell = false;
  return copy;
}

RidirirSession RidirirSession::withLive(std::optional<Live> value) const {
  RidirirSession copy = *this;
  copy.live = value;
  return copy;
}

RidirirSession RidirirSession::withBell(bool value) const {
  RidirirSession copy = *this;
  copy.bell = value;
  return copy;
}

RidirirSession RidirirSession::draft(std::string cwd, std::string project, corvane::HostClock::WallTime now) {
  RidirirSession s;
  s.id = std::string(draftId);
  s.title = "New session";
  s.cwd = std::move(cwd);
  s.project = std::move(project);
  s.modified = now;
  s.owned = true;
  return s;
}

// ---- blocks and messages ----------------------------------------------------------

RidirirInput RidirirBlock::flatten(const json::value* value) {
  RidirirInput out;
  if (!value || !value->is_object()) return out;
  for (const auto& e : value->get_object()) out[std::string(e.key())] = rmd::flatText(e.value());
  return out;
}

std::optional<RidirirBlock> RidirirBlock::fromJson(const json::object& m) {
  auto kind = hm::textAt(m, "kind");
  if (!kind) return std::nullopt;
  RidirirBlock b;
  if (*kind == "text" || *kind == "thinking" || *kind == "meta") {
    b.kind = *kind == "text" ? Kind::text : *kind == "thinking" ? Kind::thinking : Kind::meta;
    b.text = hm::textAt(m, "text").value_or("");
  } else if (*kind == "tool") {
    b.kind = Kind::tool;
    b.call = hm::textAt(m, "call").value_or("");
    b.name = hm::textAt(m, "name").value_or("tool");
    b.input = flatten(m.if_contains("input"));
  } else if (*kind == "result") {
    b.kind = Kind::result;
    b.call = hm::textAt(m, "call").value_or("");
    b.text = hm::textAt(m, "text").value_or("");
    b.error = hm::boolAt(m, "error").value_or(false);
  } else if (*kind == "image") {
    b.kind = Kind::image;
  } else {
    return std::nullopt;
  }
  return b;
}

std::optional<RidirirMessage> RidirirMessage::fromJson(const json::object& m, std::optional<int64_t> fallback) {
  auto index = hm::intAt(m, "index");
  if (!index) index = fallback;
  if (!index) return std::nullopt;
  auto role = rmd::roleFrom(m);
  if (!role) return std::nullopt;
  RidirirMessage message;
  message.index = *index;
  message.role = *role;
  if (auto blocks = rmd::objects(m, "blocks"))
    for (const auto* b : *blocks)
      if (auto block = RidirirBlock::fromJson(*b)) message.blocks.push_back(std::move(*block));
  if (message.blocks.empty()) return std::nullopt;
  message.uuid = hm::textAt(m, "uuid").value_or("");
  return message;
}

RidirirMessage RidirirMessage::at(int64_t position) const {
  RidirirMessage copy = *this;
  copy.index = position;
  return copy;
}

bool RidirirMessage::hasText() const {
  return std::any_of(blocks.begin(), blocks.end(), [](const RidirirBlock& b) { return b.kind == RidirirBlock::Kind::text; });
}

bool RidirirMessage::isVisible() const {
  return std::any_of(blocks.begin(), blocks.end(), [](const RidirirBlock& b) {
    return b.kind != RidirirBlock::Kind::result && b.kind != RidirirBlock::Kind::meta;
  });
}

std::map<std::string, RidirirResult> RidirirResults::byCall(const std::vector<RidirirMessage>& messages) {
  std::map<std::string, RidirirResult> out;
  for (const auto& m : messages)
    for (const auto& b : m.blocks)
      if (b.kind == RidirirBlock::Kind::result && !b.call.empty()) out[b.call] = RidirirResult{b.text, b.error};
  return out;
}

// ---- replies ------------------------------------------------------------------------

std::variant<RidirirPage, FindError> RidirirPage::reply(const json::object& m) {
  if (!rmd::answeredOk(m)) return FindError::refusal(m);
  auto session = hm::textAt(m, "session");
  auto total = hm::intAt(m, "total");
  auto start = hm::intAt(m, "start");
  if (!session || !total || !start) return FindError::malformed();
  RidirirPage page{std::move(*session), *total, *start, {}, RidirirSession::liveFrom(m)};
  if (auto items = rmd::objects(m, "items")) {
    page.messages.reserve(items->size());
    for (const auto* item : *items)
      if (auto message = RidirirMessage::fromJson(*item, std::nullopt)) page.messages.push_back(std::move(*message));
  }
  return page;
}

std::variant<RidirirAck, FindError> RidirirAck::reply(const json::object& m) {
  if (!rmd::answeredOk(m)) return FindError::refusal(m);
  return RidirirAck{hm::textAt(m, "session"), hm::textAt(m, "turn")};
}

std::optional<RidirirQuestion> RidirirQuestion::fromJson(const json::object& m) {
  auto question = hm::textAt(m, "question");
  if (!question) return std::nullopt;
  RidirirQuestion q;
  q.question = std::move(*question);
  q.header = hm::textAt(m, "header").value_or("");
  if (auto options = rmd::objects(m, "options"))
    for (const auto* o : *options)
      if (auto label = hm::textAt(*o, "label")) q.options.push_back({std::move(*label), hm::textAt(*o, "description").value_or("")});
  q.multiSelect = hm::boolAt(m, "multiSelect").value_or(false);
  return q;
}

// ---- live events --------------------------------------------------------------------

std::optional<RidirirEvent> RidirirEvent::fromJson(const json::object& m) {
  auto session = hm::textAt(m, "session");
  auto turn = hm::textAt(m, "turn");
  auto kind = hm::textAt(m, "kind");
  if (!kind) return std::nullopt;
  const auto& k = *kind;
  if (k == "error") return RidirirEvent{Failed{session, turn, hm::textAt(m, "text").value_or("The Mac could not do that.")}};
  if (k == "done") return RidirirEvent{Done{session, turn}};
  if (!session) return std::nullopt;
  if (k == "started") return RidirirEvent{Started{*session, turn}};
  if (k == "delta") {
    auto text = hm::textAt(m, "text");
    if (!text) return std::nullopt;
    return RidirirEvent{Delta{*session, std::move(*text)}};
  }
  if (k == "message") {
    const auto* body = hm::objectAt(m, "message");
    if (!body) return std::nullopt;
    auto message = RidirirMessage::fromJson(*body, -1);
    if (!message) return std::nullopt;
    return RidirirEvent{Message{*session, std::move(*message)}};
  }
  if (k == "approval" || k == "question") {
    auto request = hm::textAt(m, "request");
    if (!request) return std::nullopt;
    RidirirPending pending{std::move(*request), *session, RidirirPending::Approval{}};
    if (k == "approval") {
      pending.kind = RidirirPending::Approval{hm::textAt(m, "tool").value_or("tool"), RidirirBlock::flatten(m.if_contains("input")),
                                              hm::boolAt(m, "remember").value_or(false)};
    } else {
      RidirirPending::Questions questions;
      if (auto items = rmd::objects(m, "questions"))
        for (const auto* q : *items)
          if (auto question = RidirirQuestion::fromJson(*q)) questions.push_back(std::move(*question));
      pending.kind = std::move(questions);
    }
    return RidirirEvent{std::move(pending)};
  }
  if (k == "answered") {
    auto request = hm::textAt(m, "request");
    if (!request) return std::nullopt;
    return RidirirEvent{Answered{*session, std::move(*request)}};
  }
  if (k == "result") return RidirirEvent{Result{*session, hm::boolAt(m, "ok").value_or(true), hm::textAt(m, "text").value_or("")}};
  if (k == "notice")
    return RidirirEvent{Notice{*session, hm::textAt(m, "title").value_or("Claude"), hm::textAt(m, "text").value_or("")}};
  return std::nullopt;
}

}  // namespace tethra
