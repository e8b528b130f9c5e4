#pragma once
// Filter, order and page the entries of a listing. Names compare as the
// Finder does (the user's locale, digit runs by value, letter case only as a
// last resort); the filter matches names ignoring case and accents.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Transfers/FolderInfo.h"
#include "CorvaneCore/Transfers/FolderWire.h"
#include "CorvaneEngine/Folders/FolderEntry.h"

namespace corvane::FolderArrangement {

inline constexpr int64_t pageSize = FolderPage::pageSize;

// <0, 0 or >0 as `a` sorts before, with or after `b` by the Finder's name order.
int compareNames(std::string_view a, std::string_view b);
// Whether `name` contains `filter`, ignoring case and accents.
bool matches(std::string_view name, std::string_view filter);

// The kept entries in order: filtered by name, sorted by the key in the
// direction, ties by name (ascending either way), then by path.
std::vector<FolderEntry> arranged(std::vector<FolderEntry> entries, FolderSort sort, bool ascending,
                                  const std::optional<std::string>& filter);

template <class T>
struct Page {
  std::vector<T> items;
  int64_t index = 0;
  int64_t pages = 1;
};

// The page at `index` (clamped to the pages there are) of 200 items.
template <class T>
Page<T> page(const std::vector<T>& items, int64_t index) {
  Page<T> out;
  out.pages = FolderPage::pagesFor(static_cast<int64_t>(items.size()));
  out.index = std::clamp<int64_t>(index, 0, out.pages - 1);
  const auto from = std::min<std::size_t>(items.size(), static_cast<std::size_t>(out.index * pageSize));
  const auto to = std::min<std::size_t>(items.size(), from + static_cast<std::size_t>(pageSize));
  out.items.assign(items.begin() + static_cast<std::ptrdiff_t>(from), items.begin() + static_cast<std::ptrdiff_t>(to));
  return out;
}

}  // namespace corvane::FolderArrangement
