#pragma once
// Which focused elements take typed text: the editable roles and subroles,
// and elements whose value can be set and which report a selected-text range;
// whether a touch fell on the focused element, and whether a field is being
// edited inside the window a device shows.
#include <array>
#include <optional>
#include <string_view>

#include "CorvaneCore/Geometry.h"

namespace corvane::EditableFocus {

// How far outside the focused element's frame a touch still counts as on it (points).
inline constexpr double touchMargin = 8;
// The least height of a field that counts as visible (points).
inline constexpr double minVisibleSide = 3;
inline constexpr std::array<std::string_view, 4> editableRoles{"AXTextField", "AXTextArea", "AXComboBox",
                                                               "AXSearchField"};
inline constexpr std::array<std::string_view, 2> editableSubroles{"AXSearchField", "AXSecureTextField"};

// Nothing without a point; false without a frame or with an empty one; else whether the frame grown by
// `touchMargin` on every side holds the point (its left and top edges do, its right and bottom ones not).
std::optional<bool> touched(const std::optional<platform::Rect>& frame, const std::optional<platform::Point>& point);

// An editable role or subrole; else a settable value together with a selected-text range.
bool isEditable(std::optional<std::string_view> role, std::optional<std::string_view> subrole, bool isValueSettable,
                bool hasSelectedTextRange);

// An editable role or subrole (no settable-value fallback) whose frame is wider than 0, at least
// `minVisibleSide` high and meets `within`, the frame of the window being shown.
bool isEditingText(std::optional<std::string_view> role, std::optional<std::string_view> subrole,
                   const std::optional<platform::Rect>& frame, const platform::Rect& within);

}  // namespace corvane::EditableFocus
