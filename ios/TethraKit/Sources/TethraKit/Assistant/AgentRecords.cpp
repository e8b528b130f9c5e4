#include <boost/url/parse.hpp>

#include "TethraKit/Assistant/AgentRecords.h"

#include <algorithm>

#include "CorvaneCore/Base64.h"
#include "TethraKit/Client/HostMessageRead.h"

namespace tethra {

namespace json = boost::json;

double AgentWindow::aspect() const {
  if (width > 0 && height > 0) return static_cast<double>(width) / static_cast<double>(height);
  return 1.6;
}

std::optional<std::vector<AgentWindow>> AgentWindow::list(const json::object& m) {
  if (hm::textAt(m, "type") != "agent_windows") return std::nullopt;
  const auto* items = hm::arrayAt(m, "items");
  if (!items) return std::nullopt;
  std::vector<AgentWindow> out;
  out.reserve(items->size());
  for (const auto& v : *items)
    if (!v.is_object()) return std::nullopt;
  for (const auto& v : *items) {
    const auto& o = v.get_object();
    auto tab = hm::wholeAt(o, "tab");
    auto window = hm::wholeAt(o, "windowId");
    if (!tab || !window) continue;
    out.push_back({*tab, *window, hm::textAt(o, "app").value_or(""), hm::textAt(o, "title").value_or(""),
                   hm::wholeAt(o, "width").value_or(0), hm::wholeAt(o, "height").value_or(0)});
  }
  return out;
}

namespace {
// Into 0..1; a value that is no number (NaN) counts as 0.
double unit(double v) { return v > 0 ? std::min(v, 1.0) : 0.0; }

std::optional<double> anyNumber(const json::object& m, std::string_view key) {
  const auto* v = m.if_contains(key);
  if (!v) return std::nullopt;
  if (v->is_double()) return v->get_double();
  if (v->is_int64()) return static_cast<double>(v->get_int64());
  if (v->is_uint64()) return static_cast<double>(v->get_uint64());
  return std::nullopt;
}
}  // namespace

std::optional<AgentPointer> AgentPointer::fromJson(const json::object& m, int64_t serial) {
  if (hm::textAt(m, "type") != "agent_pointer") return std::nullopt;
  auto tab = hm::wholeAt(m, "tab");
  auto x = anyNumber(m, "x");
  auto y = anyNumber(m, "y");
  auto actionText = hm::textAt(m, "action");
  auto action = actionText ? corvane::AgentPointerActions::from(*actionText) : std::nullopt;
  if (!tab || !x || !y || !action) return std::nullopt;
  auto glide = hm::wholeAt(m, "glide").value_or(0);
  auto facingText = hm::textAt(m, "facing");
  auto facing = facingText ? facingFromRaw(*facingText).value_or(Facing::left) : Facing::left;
  return AgentPointer{*tab, unit(*x), unit(*y), *action, serial, std::max<int64_t>(glide, 0), facing};
}

std::optional<AgentPointer::Facing> AgentPointer::facingFromRaw(std::string_view raw) {
  for (auto f : {Facing::left, Facing::right})
    if (corvane::rawValue(f) == raw) return f;
  return std::nullopt;
}

std::string_view RodaziSetup::rawValue(Rodazi r) {
  switch (r) {
    case Rodazi::installing: return "installing";
    case Rodazi::ready: return "ready";
    case Rodazi::missing: break;
  }
  return "missing";
}

std::optional<RodaziSetup> RodaziSetup::fromJson(const json::object& m) {
  if (hm::textAt(m, "type") != "rodazi_setup") return std::nullopt;
  auto word = hm::textAt(m, "rodazi");
  auto cloud = hm::textAt(m, "cloud");
  auto mac = hm::textAt(m, "mac");
  // This system's host sends an empty "cloud" while it has no cloud service
  // configured; nothing here uses the address, so that reads as no address.
  if (!word || !cloud || !mac || (!cloud->empty() && !boost::urls::parse_absolute_uri(*cloud))) return std::nullopt;
  RodaziSetup s;
  if (*word == "missing") s.rodazi = Rodazi::missing;
  else if (*word == "installing") s.rodazi = Rodazi::installing;
  else if (*word == "ready") s.rodazi = Rodazi::ready;
  else return std::nullopt;
  s.account = hm::boolAt(m, "account").value_or(false);
  s.allowed = hm::boolAt(m, "allowed").value_or(true);
  s.accountId = hm::textAt(m, "accountId");
  s.stage = hm::textAt(m, "stage");
  s.away = hm::boolAt(m, "away").value_or(false);
  s.cloud = std::move(*cloud);
  s.mac = std::move(*mac);
  s.modelProvider = hm::textAt(m, "modelProvider");
  s.macOrb = hm::boolAt(m, "macOrb");
  return s;
}

std::string AgentFile::key(std::string_view id, int64_t offset) {
  return std::string(id) + "#" + std::to_string(offset);
}

std::optional<std::string> AgentFile::key(const json::object& m) {
  auto id = hm::textAt(m, "id");
  if (!id) return std::nullopt;
  return key(*id, hm::intAt(m, "offset").value_or(0));
}

std::variant<AgentFile, AgentFileError> AgentFile::reply(const json::object& m) {
  auto id = hm::textAt(m, "id");
  if (!id) return AgentFileError::malformed();
  if (hm::boolAt(m, "ok") != true) return AgentFileError::refusal(m);
  auto text = hm::textAt(m, "data");
  auto data = text ? corvane::Base64::decode(*text) : std::nullopt;
  if (!data) return AgentFileError::malformed();
  AgentFile file;
  auto name = hm::textAt(m, "name");
  file.name = name && !name->empty() ? std::move(*name) : *id;
  file.mime = hm::textAt(m, "mime");
  file.size = hm::intAt(m, "size").value_or(static_cast<int64_t>(data->size()));
  file.offset = hm::intAt(m, "offset").value_or(0);
  file.data = std::move(*data);
  file.id = std::move(*id);
  return file;
}

bool AgentFileReplies::resolve(const json::object& message) {
  auto key = AgentFile::key(message);
  return key && state().resolveKey(*key, message);
}

ShelfReplies::ShelfReplies()
    : ReplyWaiters([](const json::object& m) -> std::variant<AgentCard, AgentFileError> {
        const auto* card = hm::objectAt(m, "card");
        if (hm::boolAt(m, "ok") == true && card)
          if (auto read = AgentCard::fromJson(*card)) return std::move(*read);
        return AgentFileError::refusal(m);
      }) {}

std::string ShelfReplies::nextId(int64_t nowMs) {
  return "shelve-" + std::to_string(nowMs);
}

}  // namespace tethra
