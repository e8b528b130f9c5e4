#include "TethraKit/Assistant/AgentRecords.h"

#include "TethraKit/Client/HostMessageRead.h"

namespace tethra {

namespace json = boost::json;

std::optional<std::vector<AgentWindow>> AgentWindow::list(const json::object& m) {
  const auto* items = hm::arrayAt(m, "items");
  if (!items) return std::nullopt;
  std::vector<AgentWindow> out;
  out.reserve(items->size());
  for (const auto& v : *items) {
    if (!v.is_object()) return std::nullopt;
    const auto& o = v.get_object();
    auto tab = hm::intAt(o, "tab");
    auto window = hm::intAt(o, "windowId");
    if (!tab || !window) return std::nullopt;
    out.push_back({*tab, *window, hm::textAt(o, "app").value_or(""), hm::textAt(o, "title").value_or(""),
                   hm::intAt(o, "width").value_or(0), hm::intAt(o, "height").value_or(0)});
  }
  return out;
}

std::optional<AgentPointer> AgentPointer::fromJson(const json::object& m, int64_t serial) {
  auto tab = hm::intAt(m, "tab");
  auto x = hm::numberAt(m, "x");
  auto y = hm::numberAt(m, "y");
  if (!tab || !x || !y) return std::nullopt;
  return AgentPointer{*tab, *x, *y, hm::textAt(m, "action").value_or("move"), serial,
                      hm::intAt(m, "glide").value_or(0), hm::textAt(m, "facing").value_or("right")};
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
  auto account = hm::boolAt(m, "account");
  auto word = hm::textAt(m, "rodazi");
  if (!account || !word) return std::nullopt;
  RodaziSetup s;
  s.account = *account;
  if (*word == "missing") s.rodazi = Rodazi::missing;
  else if (*word == "installing") s.rodazi = Rodazi::installing;
  else if (*word == "ready") s.rodazi = Rodazi::ready;
  else return std::nullopt;
  s.allowed = hm::boolAt(m, "allowed").value_or(true);
  s.accountId = hm::textAt(m, "accountId");
  s.stage = hm::textAt(m, "stage");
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
