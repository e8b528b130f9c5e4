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

std::optional<TerminalDetachReason> TerminalDetachReasons::fromRaw(std::string_view word) {
  for (auto r : {TerminalDetachReason::ended, TerminalDetachReason::replaced, TerminalDetachReason::disabled,
                 TerminalDetachReason::restart})
    if (raw(r) == word) return r;
  return std::nullopt;
}

std::string_view TerminalDetachReasons::raw(TerminalDetachReason reason) {
  switch (reason) {
    case TerminalDetachReason::ended: return "ended";
    case TerminalDetachReason::replaced: return "replaced";
    case TerminalDetachReason::disabled: return "disabled";
    case TerminalDetachReason::restart: return "restart";
  }
  return "ended";
}

std::optional<TerminalColor> TerminalColor::fromHex(std::string_view text) {
  if (text.size() != 9 || text[0] != '#') return std::nullopt;
  uint32_t value = 0;
  for (char c : text.substr(1)) {
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') digit = uint32_t(c - '0');
    else if (c >= 'a' && c <= 'f') digit = uint32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = uint32_t(c - 'A' + 10);
    else return std::nullopt;
    value = value << 4 | digit;
  }
  return TerminalColor{uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

std::optional<TerminalAppearance::Cursor> TerminalAppearance::cursorFromRaw(std::string_view word) {
  if (word == "block") return Cursor::block;
  if (word == "underline") return Cursor::underline;
  if (word == "bar") return Cursor::bar;
  return std::nullopt;
}

namespace terminal_channel_detail {
std::optional<TerminalColor> colorAt(const json::object& m, std::string_view key) {
  auto text = hm::textAt(m, key);
  return text ? TerminalColor::fromHex(*text) : std::nullopt;
}
}  // namespace terminal_channel_detail

std::optional<TerminalAppearance> TerminalAppearance::fromJson(const json::object& m) {
  using terminal_channel_detail::colorAt;
  auto font = hm::textAt(m, "font");
  auto size = hm::numberAt(m, "size");
  auto foreground = colorAt(m, "foreground");
  auto background = colorAt(m, "background");
  if (!font || !size || !foreground || !background) return std::nullopt;
  TerminalAppearance a;
  a.name = hm::textAt(m, "name").value_or("");
  a.fontName = std::move(*font);
  a.fontSize = *size;
  a.foreground = *foreground;
  a.background = *background;
  a.bold = colorAt(m, "bold").value_or(*foreground);
  a.cursorColor = colorAt(m, "cursorColor").value_or(*foreground);
  a.selection = colorAt(m, "selection").value_or(*foreground);
  if (auto word = hm::textAt(m, "cursor")) a.cursor = cursorFromRaw(*word).value_or(Cursor::block);
  a.blink = hm::boolAt(m, "blink").value_or(false);
  if (const auto* ansi = hm::arrayAt(m, "ansi"))
    for (const auto& entry : *ansi)
      if (entry.is_string())
        if (auto color = TerminalColor::fromHex(entry.get_string())) a.ansi.push_back(*color);
  a.user = hm::textAt(m, "user").value_or("");
  return a;
}

std::string_view TerminalHostEvent::kind() const {
  static constexpr std::array<std::string_view, 5> kinds = {"sessions", "profile", "resized", "exited", "detached"};
  return kinds[value.index()];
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

std::optional<TerminalHostEvent> TerminalWire::event(const json::object& m) {
  using E = TerminalHostEvent;
  auto session = hm::textAt(m, "session");
  auto kind = hm::textAt(m, "kind");
  if (!kind) return std::nullopt;
  if (*kind == "sessions") {
    // A listing that carries an "id" answers a request; only one without is a push.
    if (m.contains("id")) return std::nullopt;
    if (auto listing = TerminalListing::fromJson(m)) return E{E::Sessions{std::move(*listing)}};
  } else if (*kind == "resized") {
    auto cols = hm::intAt(m, "cols");
    auto rows = hm::intAt(m, "rows");
    if (session && cols && rows) return E{E::Resized{std::move(*session), *cols, *rows}};
  } else if (*kind == "profile") {
    if (auto appearance = TerminalAppearance::fromJson(m)) return E{E::Profile{std::move(*appearance)}};
  } else if (*kind == "exited") {
    if (session) return E{E::Exited{std::move(*session)}};
  } else if (*kind == "detached") {
    auto word = hm::textAt(m, "reason");
    auto reason = word ? TerminalDetachReasons::fromRaw(*word) : std::nullopt;
    if (session && reason) return E{E::Detached{std::move(*session), *reason}};
  }
  return std::nullopt;
}

std::variant<std::string, FindError> TerminalWire::opened(const json::object& m) {
  if (hm::boolAt(m, "ok") == true) {
    if (auto session = hm::textAt(m, "session")) return std::move(*session);
    return FindError::malformed();
  }
  if (auto error = hm::textAt(m, "error")) return FindError::refused(std::move(*error));
  return FindError::refused(std::string(FindWords::couldNot));
}

json::object TerminalEnableWire::request(const std::string& id) {
  return json::object{{"type", requestType}, {"id", id}};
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
