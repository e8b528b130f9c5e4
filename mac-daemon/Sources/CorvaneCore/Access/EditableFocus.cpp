#include "CorvaneCore/Access/EditableFocus.h"

#include <algorithm>

namespace corvane::EditableFocus {

namespace {

bool editableFocusIn(const auto& set, std::optional<std::string_view> v) {
  return v && std::find(set.begin(), set.end(), *v) != set.end();
}

bool editableByName(std::optional<std::string_view> role, std::optional<std::string_view> subrole) {
  return editableFocusIn(editableRoles, role) || editableFocusIn(editableSubroles, subrole);
}

}  // namespace

std::optional<bool> touched(const std::optional<platform::Rect>& frame, const std::optional<platform::Point>& point) {
  if (!point) return std::nullopt;
  if (!frame || frame->isEmpty()) return false;
  return frame->insetBy(-touchMargin, -touchMargin).contains(*point);
}

bool isEditable(std::optional<std::string_view> role, std::optional<std::string_view> subrole, bool isValueSettable,
                bool hasSelectedTextRange) {
  if (editableByName(role, subrole)) return true;
  return isValueSettable && hasSelectedTextRange;
}

bool isEditingText(std::optional<std::string_view> role, std::optional<std::string_view> subrole,
                   const std::optional<platform::Rect>& frame, const platform::Rect& within) {
  if (!editableByName(role, subrole)) return false;
  if (!frame || !(frame->width > 0) || !(frame->height >= minVisibleSide)) return false;
  return frame->intersects(within);
}

}  // namespace corvane::EditableFocus
