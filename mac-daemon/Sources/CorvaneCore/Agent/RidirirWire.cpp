#include "CorvaneCore/Agent/RidirirWire.h"

#include <boost/json/object.hpp>

#include <algorithm>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Records/RecordText.h"
#include "CorvaneCore/Records/WireJson.h"

namespace corvane {

namespace RidirirWire {
bool isSessionId(std::string_view text) {
  return !text.empty() && text.size() <= 64 && text.find_first_not_of(sessionCharacters) == std::string_view::npos;
}
}  // namespace RidirirWire

namespace {

template <std::size_t N>
bool among(const std::array<std::string_view, N>& set, std::string_view s) {
  return std::find(set.begin(), set.end(), s) != set.end();
}

// A JSON number with a whole value; booleans are not integers here.
std::optional<int64_t> whole(const boost::json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return jr::integer(*v);
}

std::optional<std::string> session(const boost::json::object& o) {
  auto t = jr::text(o, "session");
  if (!t || !RidirirWire::isSessionId(*t)) return std::nullopt;
  return std::string(*t);
}

std::optional<std::string> text(const boost::json::object& o) {
  auto t = jr::text(o, "text");
  if (!t || t->size() > RidirirWire::maxText || records::trimmed(*t).empty()) return std::nullopt;
  return std::string(*t);
}

std::optional<int64_t> limit(const boost::json::object& o) {
  auto n = whole(o, "limit");
  if (!n || *n < 1) return std::nullopt;
  return std::min(*n, RidirirWire::maxLimit);
}

std::optional<std::string> cwd(const boost::json::object& o) {
  auto t = jr::text(o, "cwd");
  if (!t || t->empty() || t->front() != '/' || t->size() > RidirirWire::maxPath ||
      t->find('\0') != std::string_view::npos)
    return std::nullopt;
  return std::string(*t);
}

std::optional<RidirirRequest> say(const boost::json::object& o) {
  RidirirRequest::Say s;
  auto t = text(o);
  if (!t) return std::nullopt;
  s.text = std::move(*t);
  if (o.contains("session")) {
    s.session = session(o);
    if (!s.session) return std::nullopt;
    s.cwd = cwd(o);
  } else {
    s.cwd = cwd(o);
    if (!s.cwd) return std::nullopt;
  }
  if (auto mode = jr::text(o, "mode")) {
    if (!among(RidirirWire::modes, *mode)) return std::nullopt;
    s.mode = std::string(*mode);
  }
  return RidirirRequest{std::move(s)};
}

std::optional<RidirirRequest> answer(const boost::json::object& o) {
  RidirirRequest::Answer a;
  auto request = jr::text(o, "request");
  if (!request || request->empty() || jr::graphemeCount(*request) > 64) return std::nullopt;
  auto decision = jr::text(o, "decision");
  if (!decision || !among(RidirirWire::decisions, *decision)) return std::nullopt;
  a.request = std::string(*request);
  a.decision = std::string(*decision);
  if (auto m = jr::text(o, "message"); m && !m->empty() && m->size() <= RidirirWire::maxText) a.message = std::string(*m);
  if (const auto* answers = jr::objectAt(o, "answers")) {
    for (const auto& [key, v] : *answers) {
      std::string k(key.data(), key.size());
      if (auto s = jr::text(v)) {
        a.answers[k] = std::string(*s);
      } else if (const auto* list = v.if_array()) {
        std::string joined;
        bool ok = true;
        for (std::size_t i = 0; i < list->size() && ok; ++i) {
          auto e = jr::text((*list)[i]);
          if (!e) ok = false;
          else {
            if (i > 0) joined += ", ";
            joined += *e;
          }
        }
        if (ok) a.answers[k] = std::move(joined);
      }
    }
  }
  return RidirirRequest{std::move(a)};
}

}  // namespace

std::optional<RidirirRequest> RidirirRequest::decode(const boost::json::object& o) {
  auto action = jr::text(o, "action");
  if (!action) return std::nullopt;
  const auto& a = *action;
  if (a == "list") return RidirirRequest{List{limit(o)}};
  if (a == "open") {
    auto s = session(o);
    if (!s) return std::nullopt;
    auto before = whole(o, "before");
    if (before && *before < 0) before.reset();
    return RidirirRequest{Open{std::move(*s), before, limit(o)}};
  }
  if (a == "say") return say(o);
  if (a == "post") {
    auto s = session(o);
    auto t = s ? text(o) : std::nullopt;
    if (!t) return std::nullopt;
    return RidirirRequest{Post{std::move(*s), std::move(*t)}};
  }
  if (a == "notify") {
    auto s = session(o);
    const auto* on = o.if_contains("on");
    if (!s || on == nullptr || !on->is_bool()) return std::nullopt;
    return RidirirRequest{Notify{std::move(*s), on->get_bool()}};
  }
  if (a == "answer") return answer(o);
  if (a == "stop" || a == "fork") {
    auto s = session(o);
    if (!s) return std::nullopt;
    if (a == "stop") return RidirirRequest{Stop{std::move(*s)}};
    return RidirirRequest{Fork{std::move(*s)}};
  }
  if (a == "mode") {
    auto s = session(o);
    auto mode = jr::text(o, "mode");
    if (!s || !mode || !among(RidirirWire::modes, *mode)) return std::nullopt;
    return RidirirRequest{Mode{std::move(*s), std::string(*mode)}};
  }
  if (a == "setup") return RidirirRequest{Setup{}};
  if (a == "install") return RidirirRequest{Install{}};
  if (a == "close") return RidirirRequest{Close{}};
  return std::nullopt;
}

}  // namespace corvane

namespace corvane {

std::string RidirirCommand::line(std::string_view id) const {
  boost::json::object o;
  for (const auto& [key, value] : strings) o[key] = value;
  o["op"] = op;
  o["id"] = id;
  if (session) o["session"] = *session;
  if (before) o["before"] = *before;
  if (limit) o["limit"] = *limit;
  if (answers) {
    boost::json::object a;
    for (const auto& [key, value] : *answers) a[key] = value;
    o["answers"] = std::move(a);
  }
  auto written = WireJson::write(o);
  return written ? *written + "\n" : std::string("\n");
}

RidirirPayload RidirirPayload::of(std::string kind, const boost::json::object& object) {
  auto written = WireJson::writeSorted(object);
  return RidirirPayload{std::move(kind), written ? std::move(*written) : std::string("{}")};
}

boost::json::object RidirirPayload::object() const {
  auto parsed = jr::parseObject(fields);
  return parsed ? std::move(*parsed) : boost::json::object{};
}

RidirirPayload RidirirPayload::removing(std::string_view key) const {
  auto o = object();
  o.erase(key);
  return of(kind, o);
}

boost::json::object RidirirSetupState::fields() const {
  struct Write {
    boost::json::object operator()(const Installing& s) const { return {{"state", "installing"}, {"stage", s.stage}}; }
    boost::json::object operator()(const Failed& s) const { return {{"state", "failed"}, {"error", s.reason}}; }
    boost::json::object operator()(const Missing&) const { return {{"state", "missing"}}; }
    boost::json::object operator()(const Ready&) const { return {{"state", "ready"}}; }
  };
  return std::visit(Write{}, value);
}

std::optional<RidirirCommand> RidirirRequest::command() const {
  struct Make {
    using Out = std::optional<RidirirCommand>;
    Out operator()(const List& r) const { return RidirirCommand{"list", {}, {}, r.limit, {}, {}}; }
    Out operator()(const Open& r) const { return RidirirCommand{"open", r.session, r.before, r.limit, {}, {}}; }
    Out operator()(const Say& r) const {
      RidirirCommand c{"say", r.session, {}, {}, {{"text", r.text}}, {}};
      if (r.cwd) c.strings["cwd"] = *r.cwd;
      if (r.mode) c.strings["mode"] = *r.mode;
      return c;
    }
    Out operator()(const Answer& r) const {
      RidirirCommand c{"answer", {}, {}, {}, {{"request", r.request}, {"decision", r.decision}}, {}};
      if (r.message) c.strings["message"] = *r.message;
      if (!r.answers.empty()) c.answers = r.answers;
      return c;
    }
    Out operator()(const Stop& r) const { return RidirirCommand{"stop", r.session, {}, {}, {}, {}}; }
    Out operator()(const Mode& r) const { return RidirirCommand{"mode", r.session, {}, {}, {{"mode", r.mode}}, {}}; }
    Out operator()(const Fork& r) const { return RidirirCommand{"fork", r.session, {}, {}, {}, {}}; }
    Out operator()(const Post& r) const { return RidirirCommand{"post", r.session, {}, {}, {{"text", r.text}}, {}}; }
    Out operator()(const Notify& r) const {
      return RidirirCommand{"notify", r.session, {}, {}, {{"bell", r.on ? "on" : "off"}}, {}};
    }
    Out operator()(const Setup&) const { return std::nullopt; }
    Out operator()(const Install&) const { return std::nullopt; }
    Out operator()(const Close&) const { return std::nullopt; }
  };
  return std::visit(Make{}, value);
}

}  // namespace corvane
