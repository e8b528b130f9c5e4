#pragma once
// The one place that recognises a password field and says which keys may reach one: its contents
// are never read or reported, and nothing is typed or pasted into it.
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "CorvaneCore/Wire/InputTypes.h"

namespace corvane::PasswordField {

inline constexpr std::string_view marker = "AXSecureTextField";
// Keys that move through or submit a form (key names of the viewer's key message, lower case).
inline constexpr std::array<std::string_view, 13> navigationKeys{
    "tab", "return", "enter", "numpadenter", "escape", "left", "right",
    "up",  "down",   "home",  "end",         "pageup", "pagedown"};

// Either the role or the subrole is exactly "AXSecureTextField".
bool matches(std::optional<std::string_view> role, std::optional<std::string_view> subrole);
// "AXSecureTextField" for a password field, otherwise the role unchanged.
std::string_view reportedRole(std::string_view role, std::optional<std::string_view> subrole);
// With command every key but "v" (shortcuts pass, pasting does not); otherwise only the navigation
// keys. The key name is lower-cased first.
bool allowsKey(std::string_view key, const std::vector<KeyModifier>& modifiers);

}  // namespace corvane::PasswordField
