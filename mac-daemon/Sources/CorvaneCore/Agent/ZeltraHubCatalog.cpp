#include "CorvaneCore/Agent/ZeltraHubCatalog.h"

#include <set>
#include <string>

#include "CorvaneCore/JsonRead.h"

namespace corvane {

namespace {

// One entry of the index as read: any member missing or of another type is absent.
struct CatalogEntry {
  std::optional<std::string_view> source;
  std::optional<std::string_view> identifier;
  std::optional<std::string_view> owner;

  static CatalogEntry of(const boost::json::value& v) {
    CatalogEntry e;
    const auto* o = v.if_object();
    if (!o) return e;
    e.source = jr::text(*o, "source");
    e.identifier = jr::text(*o, "identifier");
    if (const auto* extra = jr::objectAt(*o, "extra")) e.owner = jr::text(*extra, "owner");
    return e;
  }
};

std::string asciiLowered(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::optional<std::vector<ZeltraHubSkill>> ZeltraHubCatalog::skills(std::string_view index) {
  auto top = jr::parseObject(index);
  if (!top) return std::nullopt;
  const auto* entries = jr::arrayAt(*top, "skills");
  if (!entries) return std::nullopt;
  std::vector<ZeltraHubSkill> out;
  std::set<std::string, std::less<>> taken;
  for (const auto& v : *entries) {
    const auto e = CatalogEntry::of(v);
    if (e.source != ZeltraHubSkill::prefix) continue;
    if (!e.identifier || !ZeltraHubSkill::isValidName(*e.identifier)) continue;
    // Valid names are ASCII, so ASCII lower case is their whole lower case.
    if (!taken.insert(asciiLowered(*e.identifier)).second) continue;
    std::optional<std::string> owner;
    if (e.owner && ZeltraHubSkill::isValidName(*e.owner)) owner = std::string(*e.owner);
    out.push_back({std::string(*e.identifier), std::move(owner)});
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace corvane
