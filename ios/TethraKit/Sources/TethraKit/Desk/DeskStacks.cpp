#include "TethraKit/Desk/DeskStacks.h"

#include <algorithm>
#include <map>

namespace tethra {

const std::vector<std::pair<std::string_view, std::string_view>>& DeskStacks::titles() {
  static const std::vector<std::pair<std::string_view, std::string_view>> table{
      {"screenshots", "Screenshots"}, {"images", "Images"},       {"pdf", "PDF Documents"},
      {"documents", "Documents"},     {"spreadsheets", "Spreadsheets"}, {"presentations", "Presentations"},
      {"movies", "Movies"},           {"music", "Music"},         {"source-code", "Source Code"},
      {"archives", "Archives"},       {"other", "Other"}};
  return table;
}

namespace {
const std::pair<std::string_view, std::string_view>* stackEntry(std::string_view category) {
  for (const auto& entry : DeskStacks::titles())
    if (entry.first == category) return &entry;
  return nullptr;
}
}  // namespace

std::string DeskStacks::title(std::string_view category) {
  const auto* entry = stackEntry(category);
  return std::string(entry ? entry->second : stackEntry(otherKey)->second);
}

std::vector<DeskItem> DeskStacks::shown(const std::vector<DeskItem>& items, bool grouping) {
  if (!grouping) return items;
  const bool macStacks =
      std::any_of(items.begin(), items.end(), [](const DeskItem& i) { return i.kind == DeskItem::Kind::stack; });
  if (macStacks) return items;
  return grouped(items);
}

std::vector<DeskItem> DeskStacks::grouped(const std::vector<DeskItem>& items) {
  // UTF-8 texts compared byte by byte sort by their code points.
  std::map<std::string, std::pair<std::string, std::vector<DeskItem>>> byTitle;
  bool anyFile = false;
  for (const auto& item : items) {
    if (item.kind != DeskItem::Kind::file) continue;
    anyFile = true;
    const auto* entry = item.category ? stackEntry(*item.category) : nullptr;
    const std::string key(entry ? entry->first : otherKey);
    auto& group = byTitle[title(key)];
    group.first = key;
    group.second.push_back(item);
  }
  if (!anyFile) return items;
  std::vector<DeskItem> out;
  for (const auto& item : items)
    if (item.kind == DeskItem::Kind::volume) out.push_back(item);
  for (auto& [stackTitle, group] : byTitle) {
    DeskItem stack;
    stack.name = stackTitle;
    stack.path = std::string(stackPrefix) + group.first;
    stack.kind = DeskItem::Kind::stack;
    stack.category = group.first;
    stack.items = std::move(group.second);
    out.push_back(std::move(stack));
  }
  for (const auto& item : items)
    if (item.kind == DeskItem::Kind::folder) out.push_back(item);
  return out;
}

}  // namespace tethra
