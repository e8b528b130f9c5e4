#include "TethraKit/Ridirir/RidirirChannel.h"

#include <array>
#include <string_view>

namespace tethra {

namespace json = boost::json;

namespace ridirir_channel_detail {
bool answeredOk(const json::object& m) { return hm::boolAt(m, "ok") == true; }
// The objects of an array of objects; nothing when any entry is not one.
std::optional<std::vector<const json::object*>> objects(const json::object& m, std::string_view key) {
  const auto* value = m.if_contains(key);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<const json::object*> out;
  for (const auto& entry : value->get_array()) {
    if (!entry.is_object()) return std::nullopt;
    out.push_back(&entry.get_object());
  }
  return out;
}
}  // namespace ridirir_channel_detail

namespace rcd = ridirir_channel_detail;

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
  if (!rcd::answeredOk(m)) return FindError::refusal(m);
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
  if (auto ms = hm::numberAt(m, "modified"))
    s.modified = corvane::HostClock::WallTime(
        std::chrono::duration_cast<corvane::HostClock::WallTime::duration>(std::chrono::duration<double, std::milli>(*ms)));
  s.live = liveFrom(m);
  s.owned = hm::boolAt(m, "owned").value_or(false);
  s.filing = RidirirFiling::fromJson(m);
  s.bell = hm::boolAt(m, "bell").value_or(false);
  return s;
}

std::variant<std::vector<RidirirSession>, FindError> RidirirSession::reply(const json::object& m) {
  if (!rcd::answeredOk(m)) return FindError::refusal(m);
  auto items = rcd::objects(m, "items");
  if (!items) return FindError::malformed();
  std::vector<RidirirSession> out;
  for (const auto* item : *items)
    if (auto s = fromJson(*item)) out.push_back(std::move(*s));
  return out;
}

std::variant<RidirirPage, FindError> RidirirPage::reply(const json::object& m) {
  if (!rcd::answeredOk(m)) return FindError::refusal(m);
  auto session = hm::textAt(m, "session");
  auto total = hm::intAt(m, "total");
  auto start = hm::intAt(m, "start");
  if (!session || !total || !start) return FindError::malformed();
  RidirirPage page{std::move(*session), *total, *start, {}, RidirirSession::liveFrom(m)};
  if (auto items = rcd::objects(m, "items"))
    for (const auto* item : *items)
      if (hm::intAt(*item, "index")) page.messages.push_back(*item);
  return page;
}

std::variant<RidirirAck, FindError> RidirirAck::reply(const json::object& m) {
  if (!rcd::answeredOk(m)) return FindError::refusal(m);
  return RidirirAck{hm::textAt(m, "session"), hm::textAt(m, "turn")};
}

std::optional<RidirirEvent> RidirirEvent::fromJson(const json::object& m) {
  static constexpr std::array<std::string_view, 9> kinds = {"started", "delta",  "message", "pending", "answered",
                                                            "result",  "failed", "done",    "notice"};
  auto kind = hm::textAt(m, "kind");
  if (!kind) return std::nullopt;
  for (auto k : kinds)
    if (k == *kind) return RidirirEvent{std::move(*kind), m};
  return std::nullopt;
}

RidirirChannel::RidirirChannel()
    : setups(&RidirirSetup::reply), lists(&RidirirSession::reply), pages(&RidirirPage::reply), acks(&RidirirAck::reply) {}

std::string RidirirChannel::nextId(int64_t nowMs) {
  ++serial_;
  return "ridirir-" + std::to_string(nowMs) + "-" + std::to_string(serial_);
}

json::object RidirirChannel::request(const std::optional<std::string>& id, std::string_view action, json::object fields) {
  fields["type"] = "ridirir";
  fields["action"] = action;
  if (id) fields["id"] = *id;
  return fields;
}

json::object RidirirChannel::openFields(const std::string& session, std::optional<int64_t> before,
                                        std::optional<int64_t> limit) {
  json::object fields{{"session", session}};
  if (before) fields["before"] = *before;
  if (limit) fields["limit"] = *limit;
  return fields;
}

std::optional<RidirirSetup> RidirirChannel::receive(const json::object& message) {
  if (hm::textAt(message, "id")) {
    (void)(setups.resolve(message) || lists.resolve(message) || pages.resolve(message) || acks.resolve(message));
    return std::nullopt;
  }
  if (hm::textAt(message, "kind") == "setup") return RidirirSetup::fromJson(message);
  return std::nullopt;
}

void RidirirChannel::failAll(const FindError& error) {
  setups.failAll(error);
  lists.failAll(error);
  pages.failAll(error);
  acks.failAll(error);
}

}  // namespace tethra
