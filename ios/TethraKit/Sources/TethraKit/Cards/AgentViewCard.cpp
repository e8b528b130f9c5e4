#include "TethraKit/Cards/AgentViewCard.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace tethra {

bool ViewCompare::isBest(const ViewCell& cell, const ViewCompareRow& row) {
  if (!cell.score) return false;
  std::vector<int64_t> scores;
  for (const auto& c : row.cells)
    if (c.score) scores.push_back(*c.score);
  if (scores.size() < 2) return false;
  const auto top = *std::max_element(scores.begin(), scores.end());
  return *cell.score == top && std::count(scores.begin(), scores.end(), top) == 1;
}

std::string ViewCompare::spoken(const ViewCompareRow& row, const std::vector<ViewColumn>& columns) {
  std::string out = row.label;
  const auto n = std::min(columns.size(), row.cells.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& cell = row.cells[i];
    out += ". " + columns[i].title + ": " + cell.text;
    if (cell.score) out += ", " + std::to_string(*cell.score) + " of 5";
    if (auto value = AgentViewCardLook::accessibilityValue(cell.tone)) out += ", " + std::string(*value);
  }
  return out;
}

std::string ViewCompare::upperLabel(std::string_view label) {
  auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(label.data(), static_cast<int32_t>(label.size())));
  text.toUpper(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::optional<std::string_view> AgentViewCardLook::accessibilityValue(ViewTone tone) {
  if (tone == ViewTone::positive) return "advantage";
  if (tone == ViewTone::caution) return "needs attention";
  return std::nullopt;
}

std::vector<std::string> viewSuggestions(const std::vector<ViewBlock>& blocks) {
  std::vector<std::string> out;
  for (const auto& block : blocks)
    if (const auto* s = block.as<ViewBlock::Suggestions>()) out.insert(out.end(), s->items.begin(), s->items.end());
  return out;
}

}  // namespace tethra
