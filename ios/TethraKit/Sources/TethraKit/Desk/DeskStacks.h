#pragma once
// The desktop's files gathered into one stack per category, as the Mac's own
// desktop stacks look, for a Mac that does not group its desktop itself; and
// the owner's switch for it. Pure rules over the snapshot's items.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TethraKit/Desk/DeskSnapshot.h"

namespace tethra {

struct DeskStackPreference {
  static constexpr std::string_view key = "mirror.deskGroupsStacks";
  static constexpr bool defaultValue = true;
};

struct DeskStacks {
  // Category key as the host sends it, and the stack's title.
  static const std::vector<std::pair<std::string_view, std::string_view>>& titles();
  static constexpr std::string_view stackPrefix = "stack:";
  static constexpr std::string_view otherKey = "other";

  // The items unchanged when grouping is off or the Mac sent stacks of its own; otherwise grouped.
  static std::vector<DeskItem> shown(const std::vector<DeskItem>& items, bool grouping);
  // Volumes, then one stack per category ordered by title, then folders; unchanged without files.
  static std::vector<DeskItem> grouped(const std::vector<DeskItem>& items);
  // The table's title; "Other" for a key outside it.
  static std::string title(std::string_view category);
};

}  // namespace tethra
