#include "CorvaneCore/Policies/PrecisionTouch.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {
template <std::size_t N>
bool among(const std::array<std::string_view, N>& set, std::string_view s) {
  return std::find(set.begin(), set.end(), s) != set.end();
}
}  // namespace

std::optional<PrecisionTouchKind> PrecisionTouchKind::fromRaw(std::string_view raw) {
  for (Value v : allCases) {
    if (PrecisionTouchKind(v).raw() == raw) return PrecisionTouchKind(v);
  }
  return std::nullopt;
}

PrecisionTouchKind PrecisionTouchKind::fromRole(std::optional<std::string_view> role) {
  if (!role) return other;
  if (among(textRoles, *role)) return text;
  if (among(buttonRoles, *role)) return button;
  if (among(linkRoles, *role)) return link;
  if (among(menuRoles, *role)) return menu;
  return other;
}

std::string_view PrecisionTouchKind::raw() const {
  switch (value) {
    case text: return "text";
    case button: return "button";
    case link: return "link";
    case menu: return "menu";
    case other: return "other";
  }
  return "other";
}

bool PrecisionTouchFinger::isValid() const {
  return std::isfinite(sigma) && sigma > 0 && std::isfinite(displayScale) && displayScale > 0 &&
         std::isfinite(required) && required > 0 && required <= 1;
}

}  // namespace corvane
