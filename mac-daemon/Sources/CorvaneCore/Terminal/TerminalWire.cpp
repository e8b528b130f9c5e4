#include "CorvaneCore/Terminal/TerminalWire.h"

#include <boost/json/object.hpp>

#include <charconv>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/JsonRead.h"

namespace corvane {

std::optional<TerminalSessionName> TerminalSessionName::make(uint32_t number) {
  if (number == 0) return std::nullopt;
  return TerminalSessionName{number};
}

std::optional<TerminalSessionName> TerminalSessionName::parse(std::string_view text) {
  if (!text.starts_with(prefix)) return std::nullopt;
  auto digits = text.substr(prefix.size());
  if (digits.empty() || digits.front() == '0') return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint32_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return make(n);
}

std::string TerminalSessionName::text() const { return std::string(prefix) + std::to_string(number); }

std::optional<TerminalSize> TerminalSize::make(int64_t cols, int64_t rows) {
  if (cols < minColumns || cols > maxColumns || rows < minLines || rows > maxLines) return std::nullopt;
  return TerminalSize{cols, rows};
}

std::optional<TerminalSize> TerminalSize::decode(const boost::json::object& message) {
  auto cols = jr::integer(message, "cols");
  auto rows = jr::integer(message, "rows");
  if (!cols || !rows) return std::nullopt;
  return make(*cols, *rows);
}

namespace TerminalWire {

bool isToken(std::string_view text) {
  if (text.empty() || text.size() > maxToken) return false;
  return text.find_first_not_of(tokenCharacters) == std::string_view::npos;
}

bool isFolder(std::string_view path) {
  if (path.empty() || path.front() != '/' || path.size() > maxPath) return false;
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::optional<TerminalSessionName> session(const boost::json::object& message) {
  auto t = jr::text(message, "session");
  if (!t) return std::nullopt;
  return TerminalSessionName::parse(*t);
}

}  // namespace TerminalWire

namespace {

std::optional<TerminalRequest> open(const boost::json::object& m) {
  auto token = jr::text(m, "token");
  if (!token || !TerminalWire::isToken(*token)) return std::nullopt;
  auto size = TerminalSize::decode(m);
  if (!size) return std::nullopt;
  std::optional<std::string> cwd;
  if (const auto* c = m.if_contains("cwd")) {
    auto t = jr::text(*c);
    if (!t || !TerminalWire::isFolder(*t)) return std::nullopt;
    cwd = std::string(*t);
  }
  return TerminalRequest{TerminalRequest::Open{std::string(*token), *size, std::move(cwd)}};
}

std::optional<TerminalRequest> input(const boost::json::object& m) {
  auto s = TerminalWire::session(m);
  if (!s) return std::nullopt;
  auto text = jr::text(m, "data");
  // Base64 of 64 KiB takes 87,384 characters; longer text cannot decode to an accepted size.
  if (!text || text->size() > (TerminalWire::maxInput + 2) / 3 * 4) return std::nullopt;
  auto bytes = Base64::decode(*text);
  if (!bytes || bytes->empty() || bytes->size() > TerminalWire::maxInput) return std::nullopt;
  return TerminalRequest{TerminalRequest::Input{*s, std::move(*bytes)}};
}

std::optional<TerminalRequest> acks(const boost::json::object& m) {
  const auto* o = jr::objectAt(m, "acks");
  if (o == nullptr) return std::nullopt;
  TerminalRequest::Ack ack;
  for (const auto& [key, v] : *o) {
    auto name = TerminalSessionName::parse(std::string_view(key.data(), key.size()));
    const auto* pair = v.if_array();
    if (!name || pair == nullptr || pair->size() != 2) continue;
    auto generation = jr::integer((*pair)[0]);
    auto offset = jr::integer((*pair)[1]);
    if (!generation || *generation < 0 || *generation > 0xFFFF'FFFFll) continue;
    if (!offset || *offset < 0) continue;
    ack.acks[*name] = TerminalAck{static_cast<uint32_t>(*generation), static_cast<uint64_t>(*offset)};
  }
  if (ack.acks.empty()) return std::nullopt;
  return TerminalRequest{std::move(ack)};
}

}  // namespace

std::optional<TerminalRequest> TerminalRequest::decode(const boost::json::object& m) {
  auto action = jr::text(m, "action");
  if (!action) return std::nullopt;
  if (*action == "list") return TerminalRequest{List{}};
  if (*action == "open") return open(m);
  if (*action == "attach") {
    auto s = TerminalWire::session(m);
    auto size = s ? TerminalSize::decode(m) : std::nullopt;
    if (!size) return std::nullopt;
    const auto* have = m.if_contains("have");
    return TerminalRequest{Attach{*s, *size, have != nullptr && have->is_bool() && have->get_bool()}};
  }
  if (*action == "resize") {
    auto s = TerminalWire::session(m);
    auto size = s ? TerminalSize::decode(m) : std::nullopt;
    if (!size) return std::nullopt;
    return TerminalRequest{Resize{*s, *size}};
  }
  if (*action == "input") return input(m);
  if (*action == "ack") return acks(m);
  if (*action == "detach" || *action == "close" || *action == "show") {
    auto s = TerminalWire::session(m);
    if (!s) return std::nullopt;
    if (*action == "detach") return TerminalRequest{Detach{*s}};
    if (*action == "close") return TerminalRequest{Close{*s}};
    return TerminalRequest{Show{*s}};
  }
  return std::nullopt;
}

std::optional<ViewerFeature> ViewerFeature::fromRaw(std::string_view raw) {
  if (raw == "terminal") return ViewerFeature(terminal);
  if (raw == "file_panel") return ViewerFeature(filePanel);
  return std::nullopt;
}

std::string_view ViewerFeature::raw() const { return value == filePanel ? "file_panel" : "terminal"; }

std::set<ViewerFeature::Value> ViewerFeature::decode(const std::optional<std::vector<std::string>>& names) {
  std::set<Value> out;
  if (!names) return out;
  for (const auto& n : *names) {
    if (auto f = fromRaw(n)) out.insert(f->value);
  }
  return out;
}

}  // namespace corvane
