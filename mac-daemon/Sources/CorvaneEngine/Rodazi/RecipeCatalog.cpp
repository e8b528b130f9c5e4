#include "CorvaneEngine/Rodazi/RecipeCatalog.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/Records/WireJson.h"
#include "CorvaneCore/Support/SkillText.h"

namespace corvane {
namespace recipe_json {

namespace json = boost::json;

// A key's value: nothing when missing or null; `wrong` set when present with another type.
struct Reader {
  const json::object& o;
  bool wrong = false;

  const json::value* at(std::string_view key) const {
    auto* v = o.if_contains(key);
    return v && !v->is_null() ? v : nullptr;
  }
  std::optional<std::string> text(std::string_view key) {
    auto* v = at(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) return wrong = true, std::nullopt;
    return std::string(v->get_string());
  }
  std::optional<bool> flag(std::string_view key) {
    auto* v = at(key);
    if (!v) return std::nullopt;
    if (!v->is_bool()) return wrong = true, std::nullopt;
    return v->get_bool();
  }
  std::optional<double> number(std::string_view key) {
    auto* v = at(key);
    if (!v) return std::nullopt;
    if (!v->is_number()) return wrong = true, std::nullopt;
    return v->to_number<double>();
  }
  // A whole number that fits 64 bits (a whole-valued real included).
  std::optional<int64_t> integer(std::string_view key) {
    auto* v = at(key);
    if (!v) return std::nullopt;
    if (v->is_int64()) return v->get_int64();
    if (v->is_uint64() && v->get_uint64() <= uint64_t(std::numeric_limits<int64_t>::max()))
      return int64_t(v->get_uint64());
    if (v->is_double()) {
      double d = v->get_double();
      if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
        return int64_t(d);
    }
    wrong = true;
    return std::nullopt;
  }
  const json::array* array(std::string_view key) {
    auto* v = at(key);
    if (!v) return nullptr;
    if (!v->is_array()) return wrong = true, nullptr;
    return &v->get_array();
  }
};

std::optional<Recipe::Arg> decodeArg(const json::value& v) {
  if (!v.is_object()) return std::nullopt;
  Reader r{v.get_object()};
  Recipe::Arg a;
  auto name = r.text("name");
  if (!name) return std::nullopt;
  a.name = *name;
  a.description = r.text("description").value_or("");
  a.kind = r.text("kind").value_or("text");
  if (auto* list = r.array("criteria")) {
    for (const auto& c : *list) {
      if (!c.is_string()) return std::nullopt;
      a.criteria.emplace_back(c.get_string());
    }
  }
  a.defaultValue = r.text("default");
  a.example = r.text("example").value_or("");
  if (r.wrong) return std::nullopt;
  return a;
}

json::value parsed(std::string_view bytes, std::error_code& ec) {
  json::parse_options opts;
  opts.max_depth = 64;
  return json::parse(bytes, ec, {}, opts);
}

}  // namespace recipe_json

std::string Recipe::signature() const {
  std::string out = name + "(";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    out += args[i].name;
    if (args[i].defaultValue) out += "?";
  }
  return out + ")";
}

bool Recipe::isOwners() const { return source == "owner"; }

std::optional<Recipe> Recipe::decode(const boost::json::object& o) {
  recipe_json::Reader r{o};
  Recipe out;
  auto name = r.text("name");
  auto app = r.text("app");
  auto script = r.text("script");
  out.description = r.text("description").value_or("");
  if (auto* list = r.array("args")) {
    for (const auto& a : *list) {
      auto arg = recipe_json::decodeArg(a);
      if (!arg) return std::nullopt;
      out.args.push_back(std::move(*arg));
    }
  }
  out.verified = r.flag("verified").value_or(false);
  out.destructive = r.flag("destructive").value_or(false);
  out.uses = r.integer("uses").value_or(0);
  out.created = r.number("created").value_or(0);
  out.lastUsed = r.number("last_used");
  out.source = r.text("source").value_or("rodazi");
  if (r.wrong || !name || !app || !script) return std::nullopt;
  out.name = std::move(*name);
  out.app = std::move(*app);
  out.script = std::move(*script);
  return out;
}

boost::json::object Recipe::json() const {
  namespace json = boost::json;
  json::array list;
  for (const auto& a : args) {
    json::object o{{"name", a.name}, {"description", a.description}, {"kind", a.kind}, {"example", a.example}};
    json::array criteria;
    for (const auto& c : a.criteria) criteria.emplace_back(c);
    o["criteria"] = std::move(criteria);
    if (a.defaultValue) o["default"] = *a.defaultValue;
    list.push_back(std::move(o));
  }
  json::object o{{"name", name},       {"app", app},           {"description", description}, {"script", script},
                 {"args", list},       {"verified", verified}, {"destructive", destructive}, {"uses", uses},
                 {"created", created}, {"source", source}};
  if (lastUsed) o["last_used"] = *lastUsed;
  return o;
}

std::vector<Recipe> RecipeCatalog::load(const std::filesystem::path& file) {
  std::vector<Recipe> out;
  auto bytes = Files::read(file);
  if (!bytes) return out;
  std::error_code ec;
  auto root = recipe_json::parsed(*bytes, ec);
  if (ec || !root.is_array()) return out;
  for (const auto& element : root.get_array()) {
    if (!element.is_object()) continue;
    if (auto r = Recipe::decode(element.get_object())) out.push_back(std::move(*r));
  }
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(out.size());
  // The tie on app is decided on canonical forms, as the order is: two spellings of one app
  // (composed and decomposed) are one app, ordered by name.
  for (std::size_t i = 0; i < out.size(); ++i)
    keys.emplace_back(SkillText::canonical(SkillText::lowered(out[i].app)), i);
  std::vector<std::size_t> order(out.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const auto& la = keys[a].first;
    const auto& lb = keys[b].first;
    if (la != lb) return SkillText::canonicalLess(la, lb);
    return SkillText::canonicalLess(out[a].name, out[b].name);
  });
  std::vector<Recipe> sorted;
  sorted.reserve(out.size());
  for (auto i : order) sorted.push_back(std::move(out[i]));
  return sorted;
}

std::vector<RecipeGroup> RecipeCatalog::grouped(const std::vector<Recipe>& recipes) {
  std::vector<RecipeGroup> groups;
  for (const auto& r : recipes) {
    auto it = std::find_if(groups.begin(), groups.end(), [&](const RecipeGroup& g) { return g.app == r.app; });
    if (it == groups.end()) {
      groups.push_back({r.app, {}});
      it = groups.end() - 1;
    }
    it->recipes.push_back(r);
  }
  return groups;
}

RecipeCatalog::Removal RecipeCatalog::remove(std::string_view name, const std::filesystem::path& file) {
  using Outcome = Removal::Outcome;
  auto bytes = Files::read(file);
  if (!bytes) return {Outcome::nothing, {}};
  std::error_code ec;
  auto root = recipe_json::parsed(*bytes, ec);
  if (ec) return {Outcome::failed, "recipes.json is not valid JSON: " + ec.message()};
  if (!root.is_array()) return {Outcome::nothing, {}};
  boost::json::array kept;
  bool removed = false;
  for (auto& element : root.get_array()) {
    if (element.is_object()) {
      auto* n = element.get_object().if_contains("name");
      if (n && n->is_string() && n->get_string() == name) {
        removed = true;
        continue;
      }
    }
    kept.push_back(std::move(element));
  }
  if (!removed) return {Outcome::nothing, {}};
  // The kept entries go back as they were read, null members included.
  auto text = WireJson::writePrettyKeepingNulls(boost::json::value(std::move(kept)));
  if (!text) return {Outcome::failed, "the kept recipes could not be written as JSON"};
  if (auto failure = Files::writeAtomically(file, *text)) return {Outcome::failed, *failure};
  return {Outcome::removed, {}};
}

}  // namespace corvane
