#include "CorvaneCore/Access/EditableFocus.h"

#include <algorithm>

namespace corvane::EditableFocus {

bool isEditable(std::optional<std::string_view> role, std::optional<std::string_view> subrole, bool isValueSettable,
                bool hasSelectedTextRange) {
  auto in = [](const auto& set, std::optional<std::string_view> v) {
    return v && std::find(set.begin(), set.end(), *v) != set.end();
  };
  if (in(editableRoles, role) || in(editableSubroles, subrole)) return true;
  return isValueSettable && hasSelectedTextRange;
}

}  // namespace corvane::EditableFocus
