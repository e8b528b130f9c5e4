#include "CorvaneCore/Terminal/TerminalEvent.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace corvane {

boost::json::object TerminalSessionInfo::fields() const {
  boost::json::object o;
  o["session"] = session.text();
  o["title"] = title;
  o["cwd"] = cwd;
  o["cols"] = size.cols;
  o["rows"] = size.rows;
  boost::json::array names;
  for (const auto& a : attached) names.emplace_back(a);
  o["attached"] = std::move(names);
  if (token) o["token"] = *token;
  return o;
}

std::optional<TerminalDetachReason> TerminalDetachReason::fromRaw(std::string_view raw) {
  if (raw == "ended") return TerminalDetachReason(ended);
  if (raw == "replaced") return TerminalDetachReason(replaced);
  if (raw == "disabled") return TerminalDetachReason(disabled);
  if (raw == "restart") return TerminalDetachReason(restart);
  return std::nullopt;
}

std::string_view TerminalDetachReason::raw() const {
  switch (value) {
    case replaced: return "replaced";
    case disabled: return "disabled";
    case restart: return "restart";
    case ended: break;
  }
  return "ended";
}

namespace {

struct TerminalEventFieldWriter {
  boost::json::object operator()(const TerminalEvent::Sessions& e) const {
    boost::json::object o;
    o["kind"] = "sessions";
    if (e.id) o["id"] = *e.id;
    o["server"] = e.server;
    boost::json::array items;
    for (const auto& s : e.items) items.emplace_back(s.fields());
    o["items"] = std::move(items);
    return o;
  }
  boost::json::object operator()(const TerminalEvent::Opened& e) const {
    return {{"kind", "opened"}, {"id", e.id}, {"ok", true}, {"session", e.session.text()}};
  }
  boost::json::object operator()(const TerminalEvent::OpenFailed& e) const {
    return {{"kind", "opened"}, {"id", e.id}, {"ok", false}, {"error", e.error}};
  }
  boost::json::object operator()(const TerminalEvent::Resized& e) const {
    return {{"kind", "resized"}, {"session", e.session.text()}, {"cols", e.size.cols}, {"rows", e.size.rows}};
  }
  boost::json::object operator()(const TerminalEvent::Exited& e) const {
    return {{"kind", "exited"}, {"session", e.session.text()}};
  }
  boost::json::object operator()(const TerminalEvent::Detached& e) const {
    return {{"kind", "detached"}, {"session", e.session.text()}, {"reason", std::string(e.reason.raw())}};
  }
  boost::json::object operator()(const TerminalEvent::Profile& e) const {
    auto o = e.profile.fields();
    o["kind"] = "profile";
    return o;
  }
};

}  // namespace

boost::json::object TerminalEvent::fields() const { return std::visit(TerminalEventFieldWriter{}, value); }

boost::json::object TerminalEvent::encode() const {
  auto o = fields();
  o["type"] = "terminal";
  return o;
}

}  // namespace corvane
