#pragma once
// The desk's order: volumes first, then stacks of files by kind or nothing,
// then folders, and the files in the Finder's desktop order.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Records/DeskInfo.h"
#include "CorvaneEngine/Desk/DeskEntry.h"

namespace corvane {

enum class DeskCategory {
  screenshots,
  images,
  pdf,
  documents,
  spreadsheets,
  presentations,
  movies,
  music,
  sourceCode,
  archives,
  other
};

namespace DeskCategories {
inline constexpr std::array<DeskCategory, 11> allCases = {
    DeskCategory::screenshots,  DeskCategory::images,  DeskCategory::pdf,        DeskCategory::documents,
    DeskCategory::spreadsheets, DeskCategory::presentations, DeskCategory::movies, DeskCategory::music,
    DeskCategory::sourceCode,   DeskCategory::archives, DeskCategory::other};
std::string_view rawValue(DeskCategory c);
std::optional<DeskCategory> from(std::string_view raw);
std::string_view title(DeskCategory c);
// The kind of one file: the first rule that holds.
DeskCategory of(const DeskEntry& entry);
}  // namespace DeskCategories

namespace DeskLayout {
// The entries in the order of a Finder sort key ("name", "dateModified";
// anything else sorts by date added). Stable.
std::vector<DeskEntry> sorted(std::vector<DeskEntry> entries, std::string_view key);
// The items in the order drawn, without pictures or apps.
std::vector<DeskItemInfo> arrange(const std::vector<DeskEntry>& entries, const FinderDesktopPreferences& preferences);
}  // namespace DeskLayout

}  // namespace corvane
