#include "CorvaneCore/Agent/ZeltraHubSkill.h"

#include <functional>
#include <vector>

#include "CorvaneCore/JsonRead.h"

namespace corvane {

namespace {
// The second piece of "zeltrahub/<name>" split at every "/" (empty pieces kept), when valid.
std::optional<std::string> zeltraHubName(std::string_view text) {
  auto slash = text.find('/');
  if (slash == std::string_view::npos || text.substr(0, slash) != ZeltraHubSkill::prefix) return std::nullopt;
  auto rest = text.substr(slash + 1);
  if (rest.find('/') != std::string_view::npos || !ZeltraHubSkill::isValidName(rest)) return std::nullopt;
  return std::string(rest);
}
}  // namespace

std::string ZeltraHubSkill::id() const { return std::string(prefix) + "/" + slug; }

std::string ZeltraHubSkill::source() const { return owner ? std::string(prefix) + "/" + *owner : std::string(prefix); }

std::string ZeltraHubSkill::identifier() const { return owner ? "@" + *owner + "/" + slug : slug; }

bool ZeltraHubSkill::isValidName(std::string_view name) {
  if (name.empty() || name.size() > 100) return false;
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (!alnum(name.front())) return false;
  for (char c : name)
    if (!alnum(c) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

std::optional<std::string> ZeltraHubSkill::slugOfId(std::string_view id) { return zeltraHubName(id); }

bool ZeltraHubSkill::isValidId(std::string_view id) { return slugOfId(id).has_value(); }

std::optional<ZeltraHubSkill> ZeltraHubSkill::from(std::string_view id, std::string_view source) {
  auto s = slugOfId(id);
  if (!s) return std::nullopt;
  return ZeltraHubSkill{*s, zeltraHubName(source)};
}

boost::json::object ZeltraHubSkill::json() const {
  boost::json::object o;
  o["slug"] = slug;
  if (owner) o["owner"] = *owner;
  return o;
}

std::optional<ZeltraHubSkill> ZeltraHubSkill::from(const boost::json::value& json) {
  const auto* o = json.if_object();
  if (!o) return std::nullopt;
  auto s = jr::text(*o, "slug");
  if (!s) return std::nullopt;
  ZeltraHubSkill skill{std::string(*s), std::nullopt};
  if (auto owner = jr::text(*o, "owner")) skill.owner = std::string(*owner);
  return skill;
}

}  // namespace corvane

std::size_t std::hash<corvane::ZeltraHubSkill>::operator()(const corvane::ZeltraHubSkill& skill) const noexcept {
  std::size_t h = std::hash<std::string>{}(skill.slug);
  // An absent owner mixes in a constant of its own, so it rarely meets an empty one.
  const std::size_t o = skill.owner ? std::hash<std::string>{}(*skill.owner) : 0x9e3779b97f4a7c15ull;
  return h ^ (o + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
}
