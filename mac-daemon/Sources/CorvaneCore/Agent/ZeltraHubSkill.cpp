#include "CorvaneCore/Agent/ZeltraHubSkill.h"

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

bool ZeltraHubSkill::isValidName(std::string_view name) {
  if (name.empty() || name.size() > 100) return false;
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (!alnum(name.front())) return false;
  for (char c : name)
    if (!alnum(c) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

std::optional<std::string> ZeltraHubSkill::slugOfId(std::string_view id) { return zeltraHubName(id); }

std::optional<ZeltraHubSkill> ZeltraHubSkill::from(std::string_view id, std::string_view source) {
  auto s = slugOfId(id);
  if (!s) return std::nullopt;
  return ZeltraHubSkill{*s, zeltraHubName(source)};
}

}  // namespace corvane
