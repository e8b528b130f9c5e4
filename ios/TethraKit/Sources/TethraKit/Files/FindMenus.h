#pragma once
// Two presentation pieces of the browser: the rows of an item's information
// (kind, sizes, dates, where it lies, where it is stored) and the browser's
// and desktop's Mac-style menu bars with the way back from a chosen item's
// titles to the command. No state.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TethraKit/Files/FileClipboardMenu.h"

namespace tethra {

struct FindInfoRow {
  std::string title{};
  std::string value{};
  friend bool operator==(const FindInfoRow&, const FindInfoRow&) = default;
};

namespace FindInfo {
inline constexpr std::string_view dash = "\u2014";
inline constexpr std::string_view onThisMac = "On This Mac";
inline constexpr std::string_view inCloudOnly = "In iCloud Only";
// Kind, the size rows, Created, Modified, Where, Stored.
std::vector<FindInfoRow> rows(const FindItem& item);
// "Size" alone for files and folders; Size, Capacity and Available for a volume.
std::vector<FindInfoRow> space(const FindItem& item);
std::string bytes(std::optional<int64_t> count);
// The byte range of the name selected when renaming starts: a file's name up
// to its last "." unless that "." begins the name; the whole name otherwise.
std::pair<std::size_t, std::size_t> editableStem(const FindItem& item);
}  // namespace FindInfo

struct FindMenuState {
  bool hasSelection = false;
  bool singleFile = false;
  FindLayout layout = FindLayout::icons;
  FindSort::Field sortField = FindSort::Field::name;
  bool ascending = true;
  bool sidebarShown = false;
  bool canGoBack = false;
  bool canGoForward = false;
  bool singleItem = false;
  std::vector<FileClipboardItem> clipboard{};
  friend bool operator==(const FindMenuState&, const FindMenuState&) = default;
};

namespace FindMenus {
inline constexpr std::string_view appTitle = "Find";
inline constexpr std::string_view appleTitle = "Apple";
// Apple, Find, File, Edit, View and Go.
std::vector<MacMenuItem> menus(const FindMenuState& state);
// From the top-level menu's title down; nothing for fewer than two titles.
std::optional<FindMenuAction> action(const std::vector<std::string>& titles);
// The commands the desktop offers out of `action`'s.
std::optional<FindMenuAction> deskAction(const std::vector<std::string>& titles);
// Apple, File, Edit and Go while the desktop is in front.
std::vector<MacMenuItem> deskMenus(const std::vector<DeskItem>& selection,
                                   const std::vector<FileClipboardItem>& clipboard);
std::vector<MacMenuItem> deskMenus(const std::optional<DeskItem>& selected);
}  // namespace FindMenus

}  // namespace tethra
