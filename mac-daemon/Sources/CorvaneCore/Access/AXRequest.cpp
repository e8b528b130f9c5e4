#include "CorvaneCore/Access/AXRequest.h"

#include <boost/json/object.hpp>

#include <cmath>

#include "CorvaneCore/JsonRead.h"

namespace corvane {

namespace {

// Only space and tab are trimmed here; line breaks stay.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A JSON number with a whole value; booleans are not numbers here.
std::optional<int64_t> wholeNumber(const boost::json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return jr::integer(*v);
}

std::optional<bool> boolean(const boost::json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (v == nullptr || !v->is_bool()) return std::nullopt;
  return v->get_bool();
}

std::optional<double> number(const boost::json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return jr::real(*v);
}

// A present region must be a whole fraction rectangle; any failed test refuses the request.
std::optional<AXFrame> region(const boost::json::value& v) {
  const auto* o = v.if_object();
  if (o == nullptr) return std::nullopt;
  auto x = number(*o, "x"), y = number(*o, "y"), w = number(*o, "w"), h = number(*o, "h");
  if (!x || !y || !w || !h) return std::nullopt;
  if (!(*x >= 0 && *y >= 0 && *w > 0 && *h > 0 && *x + *w <= 1.0001 && *y + *h <= 1.0001)) return std::nullopt;
  return AXFrame{*x, *y, *w, *h};
}

}  // namespace

std::optional<AXRequest> AXRequest::decode(const boost::json::object& message) {
  std::optional<int64_t> tab = wholeNumber(message, "tab");
  if (tab && *tab < 0) tab.reset();
  std::optional<std::string> app;
  if (auto a = jr::text(message, "app")) {
    auto t = trimBlanks(*a);
    if (!t.empty()) app = std::string(t);
  }
  auto action = jr::text(message, "action");
  if (!action) return std::nullopt;

  if (*action == "menus") {
    if (!tab && !app) return std::nullopt;
    Menus m{tab, app, std::nullopt, false};
    if (auto only = jr::text(message, "only")) {
      auto t = trimBlanks(*only);
      if (!t.empty()) {
        m.only = std::string(t);
        return AXRequest{m};
      }
    }
    m.titles = boolean(message, "titles").value_or(false);
    return AXRequest{m};
  }
  if (*action == "menu") {
    if (!tab && !app) return std::nullopt;
    Menu m{tab, app, {}};
    if (const auto* path = jr::arrayAt(message, "path")) {
      std::vector<std::string> entries;
      for (const auto& e : *path) {
        auto t = jr::text(e);
        if (!t) {
          entries.clear();  // not an array of text: taken as empty
          break;
        }
        auto trimmed = trimBlanks(*t);
        if (!trimmed.empty()) entries.emplace_back(trimmed);
      }
      m.path = std::move(entries);
    }
    if (m.path.empty()) return std::nullopt;
    return AXRequest{m};
  }
  if (!tab) return std::nullopt;
  if (*action == "snapshot") return AXRequest{Snapshot{*tab}};
  if (*action == "set_value") {
    auto element = jr::nonEmptyText(message, "element");
    auto value = jr::text(message, "value");
    if (!element || !value) return std::nullopt;
    return AXRequest{SetValue{*tab, std::string(*element), std::string(*value)}};
  }
  if (*action == "press") {
    auto element = jr::nonEmptyText(message, "element");
    if (!element) return std::nullopt;
    return AXRequest{Press{*tab, std::string(*element)}};
  }
  if (*action == "changes") {
    Changes c;
    c.tab = *tab;
    if (boolean(message, "effectBase") == true) c.effect.rawValue |= AXEffectAsk::base;
    if (boolean(message, "effectImage") == true) c.effect.rawValue |= AXEffectAsk::image;
    auto since = wholeNumber(message, "since");
    c.since = since && *since > 0 ? *since : 0;
    c.tree = boolean(message, "tree").value_or(true);
    c.consume = boolean(message, "consume").value_or(true);
    return AXRequest{c};
  }
  if (*action == "focus") return AXRequest{Focus{*tab}};
  if (*action == "text") {
    Text t{*tab, std::nullopt};
    if (const auto* r = message.if_contains("region")) {
      t.region = region(*r);
      if (!t.region) return std::nullopt;
    }
    return AXRequest{t};
  }
  return std::nullopt;
}

std::optional<int64_t> AXRequest::tab() const {
  return std::visit(
      [](const auto& r) -> std::optional<int64_t> {
        return r.tab;
      },
      value);
}

std::optional<std::string_view> AXRequest::app() const {
  if (const auto* m = std::get_if<Menus>(&value); m && m->app) return std::string_view(*m->app);
  if (const auto* m = std::get_if<Menu>(&value); m && m->app) return std::string_view(*m->app);
  return std::nullopt;
}

std::string_view AXRequest::label() const {
  static constexpr std::string_view labels[] = {"snapshot", "set_value", "press", "menus",
                                                "menu",     "changes",   "focus", "text"};
  return labels[value.index()];
}

}  // namespace corvane
