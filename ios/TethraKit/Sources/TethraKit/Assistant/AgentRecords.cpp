#include <boost/url/parse.hpp>

#include "TethraKit/Assistant/AgentRecords.h"

#include <algorithm>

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
  auto facing = hm::textAt(m, "facing") == "right" ? Facing::right : Facing::left;
  return AgentPointer{*tab, unit(*x), unit(*y), *action, serial, std::max<int64_t>(glide, 0), facing};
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

std::optional<AgentFilePart> AgentFilePart::fromJson(const json::object& m) {
  auto name = hm::textAt(m, "name");
  auto data = hm::textAt(m, "data");
  if (!name || !data) return std::nullopt;
  auto size = hm::intAt(m, "size");
  if (!size) return std::nullopt;
  return AgentFilePart{std::move(*name), hm::textAt(m, "mime").value_or(""), *size, hm::intAt(m, "offset").value_or(0),
                       std::move(*data)};
}

ShelfReplies::ShelfReplies()
    : ReplyTable([](const json::object& m) -> std::optional<ShelfCard> {
        const auto* card = hm::objectAt(m, "card");
        if (!card) return std::nullopt;
        return ShelfCard{*card};
      }) {}

bool ShelfReplies::resolve(const json::object& answer) {
  if (!hm::objectAt(answer, "card") && !hm::textAt(answer, "error")) {
    json::object failed = answer;
    failed["error"] = defaultError;
    return ReplyTable::resolve(failed);
  }
  return ReplyTable::resolve(answer);
}

}  // namespace tethra
