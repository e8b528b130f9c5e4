#include "CorvaneCore/Access/AXMenuItemInfo.h"

#include <boost/json/array.hpp>

#include <array>
#include <utility>

namespace corvane {

namespace {
constexpr std::array<std::string_view, 5> axMenuKindNames{"apple", "app", "window", "help", "services"};
}

std::optional<AXMenuKind> axMenuKind(std::string_view raw) {
  for (std::size_t i = 0; i < axMenuKindNames.size(); ++i)
    if (axMenuKindNames[i] == raw) return static_cast<AXMenuKind>(i);
  return std::nullopt;
}

std::string_view rawValue(AXMenuKind kind) { return axMenuKindNames.at(static_cast<std::size_t>(kind)); }

AXMenuItemInfo AXMenuItemInfo::withItems(std::vector<AXMenuItemInfo> newItems) const {
  AXMenuItemInfo copy = *this;
  copy.items = std::move(newItems);
  return copy;
}

boost::json::object AXMenuItemInfo::json() const {
  boost::json::object o;
  o["title"] = title;
  o["enabled"] = enabled;
  if (shortcut) o["shortcut"] = *shortcut;
  if (checked) o["checked"] = true;
  if (!items.empty()) {
    boost::json::array children;
    children.reserve(items.size());
    for (const auto& child : items) children.emplace_back(child.json());
    o["items"] = std::move(children);
  }
  if (separatorBefore) o["separatorBefore"] = true;
  if (hasSubmenu) o["submenu"] = true;
  if (truncated) o["truncated"] = true;
  if (kind) o["kind"] = rawValue(*kind);
  if (lazy) o["lazy"] = true;
  return o;
}

}  // namespace corvane
