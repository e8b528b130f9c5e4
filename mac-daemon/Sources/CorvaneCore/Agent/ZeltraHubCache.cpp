#include "CorvaneCore/Agent/ZeltraHubCache.h"

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>

#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Terminal/TerminalText.h"

namespace corvane {

namespace {
bool cacheTextIsUtf8(std::string_view text) { return TerminalText::repaired(text) == text; }
}  // namespace

std::optional<ZeltraHubCache> ZeltraHubCache::decode(std::string_view bytes) {
  auto top = jr::parseObject(bytes);
  if (!top) return std::nullopt;
  auto at = jr::text(*top, "fetchedAt");
  const auto* list = jr::arrayAt(*top, "skills");
  if (!at || !list) return std::nullopt;
  auto fetched = IsoDate::parseInternet(*at);
  if (!fetched) return std::nullopt;
  ZeltraHubCache cache{*fetched, {}};
  cache.skills.reserve(list->size());
  for (const auto& v : *list) {
    auto skill = ZeltraHubSkill::from(v);
    if (!skill) return std::nullopt;
    cache.skills.push_back(std::move(*skill));
  }
  return cache;
}

std::optional<std::string> ZeltraHubCache::encoded() const {
  boost::json::array list;
  list.reserve(skills.size());
  for (const auto& s : skills) {
    if (!cacheTextIsUtf8(s.slug) || (s.owner && !cacheTextIsUtf8(*s.owner))) return std::nullopt;
    list.push_back(s.json());
  }
  boost::json::object o;
  o["fetchedAt"] = IsoDate::format(fetchedAt);
  o["skills"] = std::move(list);
  return boost::json::serialize(o);
}

}  // namespace corvane
