#include "TethraKit/Terminal/TerminalChannel.h"

#include <boost/json/array.hpp>

#include <array>
#include <cstdint>
#include <string_view>

namespace tethra {

namespace json = boost::json;

TerminalHostState TerminalHostStates::fromAuthOk(const json::object& message) {
  auto on = hm::boolAt(message, "terminal");
  if (!on) return TerminalHostState::unsupported;
  return *on ? TerminalHostState::on : TerminalHostState::off;
}

std::optional<TerminalSessionItem> TerminalSessionItem::fromJson(const json::object& m) {
  auto name = hm::textAt(m, "session");
  auto cols = hm::intAt(m, "cols");
  auto rows = hm::intAt(m, "rows");
  if (!name || !cols || !rows) return std::nullopt;
  return TerminalSessionItem{std::move(*name),        hm::textAt(m, "title").value_or(""),
                             hm::textAt(m, "cwd").value_or(""), *cols, *rows,
                             hm::textsAt(m, "attached").value_or(std::vector<std::string>{}), hm::textAt(m, "token")};
}

std::optional<TerminalListing> TerminalListing::fromJson(const json::object& m) {
  auto server = hm::textAt(m, "server");
  const auto* items = m.if_contains("items");
  if (!server || !items || !items->is_array()) return std::nullopt;
  TerminalListing listing{std::move(*server), {}};
  for (const auto& entry : items->get_array()) {
    if (!entry.is_object()) return std::nullopt;
    if (auto item = TerminalSessionItem::fromJson(entry.get_object())) listing.items.push_back(std::move(*item));
  }
  return listing;
}

std::optional<TerminalHostEvent> TerminalHostEvent::fromJson(const json::object& m) {
  static constexpr std::array<std::string_view, 5> events = {"sessions", "profile", "resized", "exited", "detached"};
  auto event = hm::textAt(m, "kind");
  if (!event) return std::nullopt;
  if (*event == "sessions" && m.contains("id")) return std::nullopt;
  for (auto e : events)
    if (e == *event) return TerminalHostEvent{std::move(*event), m};
  return std::nullopt;
}

json::object TerminalWire::request(const std::optional<std::string>& id, std::string_view action, json::object fields) {
  fields["type"] = "terminal";
  fields["action"] = action;
  if (id) fields["id"] = *id;
  return fields;
}

json::object TerminalWire::ack(const std::map<std::string, TerminalAck>& acks) {
  json::object entries;
  for (const auto& [session, a] : acks) {
    // Written as plain integers where they fit, as JSON readers expect them.
    json::value offset = a.offset <= uint64_t(INT64_MAX) ? json::value(int64_t(a.offset)) : json::value(a.offset);
    entries[session] = json::array{json::value(int64_t(a.generation)), std::move(offset)};
  }
  return request(std::nullopt, "ack", json::object{{"acks", std::move(entries)}});
}

std::optional<TerminalHostEvent> TerminalWire::event(const json::object& message) {
  return TerminalHostEvent::fromJson(message);
}

std::variant<std::string, FindError> TerminalWire::opened(const json::object& m) {
  if (hm::boolAt(m, "ok") == true) {
    if (auto session = hm::textAt(m, "session")) return std::move(*session);
    return FindError::malformed();
  }
  if (auto error = hm::textAt(m, "error")) return FindError::refused(std::move(*error));
  return FindError::refused(std::string(FindWords::couldNot));
}

std::optional<bool> TerminalEnableWire::state(const json::object& message) { return hm::boolAt(message, "on"); }

std::variant<bool, FindError> TerminalEnableWire::enabled(const json::object& m) {
  auto on = state(m);
  if (!on) return FindError::malformed();
  if (*on) return true;
  return FindError::refusal(m);
}

namespace terminal_channel_detail {
std::variant<TerminalListing, FindError> listed(const json::object& m) {
  if (auto listing = TerminalListing::fromJson(m)) return std::move(*listing);
  return FindError::malformed();
}
}  // namespace terminal_channel_detail

TerminalChannel::TerminalChannel()
    : lists(&terminal_channel_detail::listed), opens(&TerminalWire::opened), enables(&TerminalEnableWire::enabled) {}

std::string TerminalChannel::nextId(int64_t nowMs) {
  ++serial_;
  return "terminal-" + std::to_string(nowMs) + "-" + std::to_string(serial_);
}

std::optional<TerminalHostEvent> TerminalChannel::receive(const json::object& message) {
  if (hm::textAt(message, "id")) {
    (void)(lists.resolve(message) || opens.resolve(message));
    return std::nullopt;
  }
  return TerminalWire::event(message);
}

void TerminalChannel::failAll(const FindError& error) {
  lists.failAll(error);
  opens.failAll(error);
  enables.failAll(error);
}

}  // namespace tethra
