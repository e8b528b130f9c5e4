#include "CorvaneCore/Policies/PasswordField.h"

#include <algorithm>
#include <string>

namespace corvane::PasswordField {

bool matches(std::optional<std::string_view> role, std::optional<std::string_view> subrole) {
  return (role && *role == marker) || (subrole && *subrole == marker);
}

std::string_view reportedRole(std::string_view role, std::optional<std::string_view> subrole) {
  return matches(role, subrole) ? marker : role;
}

bool allowsKey(std::string_view key, const std::vector<KeyModifier>& modifiers) {
  // Key names are ASCII; only ASCII letters change case.
  std::string lower(key);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  const bool command = std::any_of(modifiers.begin(), modifiers.end(),
                                   [](KeyModifier m) { return m.value == KeyModifier::command; });
  if (command) return lower != "v";
  return std::find(navigationKeys.begin(), navigationKeys.end(), lower) != navigationKeys.end();
}

}  // namespace corvane::PasswordField
