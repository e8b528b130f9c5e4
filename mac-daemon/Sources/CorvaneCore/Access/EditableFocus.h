#pragma once
// Which focused elements take typed text: the editable roles and subroles,
// and elements whose value can be set and which report a selected-text range.
#include <array>
#include <optional>
#include <string_view>

namespace corvane::EditableFocus {

inline constexpr std::array<std::string_view, 4> editableRoles{"AXTextField", "AXTextArea", "AXComboBox",
                                                               "AXSearchField"};
inline constexpr std::array<std::string_view, 2> editableSubroles{"AXSearchField", "AXSecureTextField"};

bool isEditable(std::optional<std::string_view> role, std::optional<std::string_view> subrole, bool isValueSettable,
                bool hasSelectedTextRange);

}  // namespace corvane::EditableFocus
