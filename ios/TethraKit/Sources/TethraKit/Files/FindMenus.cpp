// Item information rows and the browser's and desktop's menu bars.
#include "TethraKit/Files/FindMenus.h"

#include "TethraKit/Assistant/LocaleText.h"
#include "TethraKit/Desk/DeskSnapshot.h"

namespace tethra {

namespace {

struct FindMenuPlace {
  std::string_view title;
  std::string_view path;
  std::optional<std::string_view> shortcut;
};

constexpr FindMenuPlace findMenuPlaces[] = {
    {"Recents", "recents:", std::nullopt},      {"Desktop", "~/Desktop", "\u21E7\u2318D"},
    {"Documents", "~/Documents", "\u21E7\u2318O"}, {"Downloads", "~/Downloads", "\u2325\u2318L"},
    {"Home", "~", "\u21E7\u2318H"},                {"Trash", "trash:", std::nullopt},
};

struct FindMenuSortTitle {
  FindSort::Field field;
  std::string_view title;
};

constexpr FindMenuSortTitle findMenuSortTitles[] = {{FindSort::Field::name, "Name"},
                                                    {FindSort::Field::date, "Date Modified"},
                                                    {FindSort::Field::size, "Size"},
                                                    {FindSort::Field::kind, "Kind"}};

MacMenuItem menuEntry(std::string_view title, std::optional<std::string_view> shortcut = std::nullopt,
                      bool enabled = true, bool separatorBefore = false) {
  MacMenuItem item;
  item.title = std::string(title);
  if (shortcut) item.shortcut = std::string(*shortcut);
  item.enabled = enabled;
  item.separatorBefore = separatorBefore;
  return item;
}

MacMenuItem menuOf(std::string_view title, std::vector<MacMenuItem> items) {
  auto menu = menuEntry(title);
  menu.items = std::move(items);
  return menu;
}

MacMenuItem appleMenu() {
  auto apple = menuEntry(FindMenus::appleTitle);
  apple.kind = MacMenuItem::Kind::apple;
  apple.hasSubmenu = true;
  return apple;
}

std::vector<MacMenuItem> placeEntries() {
  std::vector<MacMenuItem> out;
  for (const auto& place : findMenuPlaces) out.push_back(menuEntry(place.title, place.shortcut));
  return out;
}

std::string infoDate(const std::optional<FindItem::Instant>& when) {
  return when ? LocaleText::longDateTime(*when) : std::string(FindInfo::dash);
}

}  // namespace

// ---- item information ---------------------------------------------------------

std::string FindInfo::bytes(std::optional<int64_t> count) {
  if (!count) return std::string(dash);
  // A file's size line is the one byte format of the browser.
  FindItem sized;
  sized.kind = FindItem::Kind::file;
  sized.size = count;
  return sized.sizeText();
}

std::vector<FindInfoRow> FindInfo::space(const FindItem& item) {
  if (item.kind != FindItem::Kind::volume) {
    const bool sized = item.kind == FindItem::Kind::file && item.size;
    return {{"Size", sized ? item.sizeText() : std::string(dash)}};
  }
  return {{"Size", bytes(item.used())}, {"Capacity", bytes(item.capacity)}, {"Available", bytes(item.available)}};
}

std::vector<FindInfoRow> FindInfo::rows(const FindItem& item) {
  std::vector<FindInfoRow> out;
  out.push_back({"Kind", item.kindName && !item.kindName->empty() ? *item.kindName : std::string(dash)});
  for (auto& row : space(item)) out.push_back(std::move(row));
  out.push_back({"Created", infoDate(item.created)});
  out.push_back({"Modified", infoDate(item.modified)});
  out.push_back({"Where", item.parentPath()});
  out.push_back({"Stored", std::string(item.cloud ? inCloudOnly : onThisMac)});
  return out;
}

std::pair<std::size_t, std::size_t> FindInfo::editableStem(const FindItem& item) {
  const auto& name = item.name;
  if (item.kind == FindItem::Kind::file) {
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) return {0, dot};
  }
  return {0, name.size()};
}

// ---- the browser's menu bar -------------------------------------------------------

std::vector<MacMenuItem> FindMenus::menus(const FindMenuState& state) {
  const bool one = state.hasSelection && state.singleItem;
  std::vector<MacMenuItem> file = {
      menuEntry("New Folder", "\u21E7\u2318N"),
      menuEntry("Get Info", "\u2318I", one, true),
      menuEntry("Rename", std::nullopt, one),
      menuEntry("Duplicate", "\u2318D", state.hasSelection),
      menuEntry("Share\u2026", std::nullopt, state.singleFile),
      menuEntry("Move to Trash", "\u2318\u232B", state.hasSelection, true),
  };

  auto edit = FileClipboardMenu::macMenuItems(state.clipboard);
  edit.push_back(menuEntry("Select All", "\u2318A", true, !state.clipboard.empty()));
  edit.push_back(menuEntry("Deselect All", std::nullopt, state.hasSelection));

  std::vector<MacMenuItem> sortBy;
  for (const auto& sort : findMenuSortTitles) {
    auto item = menuEntry(sort.title);
    item.checked = sort.field == state.sortField;
    sortBy.push_back(std::move(item));
  }
  sortBy.push_back(menuEntry(state.ascending ? "Descending" : "Ascending", std::nullopt, true, true));
  auto icons = menuEntry("as Icons", "\u23181");
  icons.checked = state.layout == FindLayout::icons;
  auto list = menuEntry("as List", "\u23182");
  list.checked = state.layout == FindLayout::list;
  auto sortMenu = menuEntry("Sort By", std::nullopt, true, true);
  sortMenu.hasSubmenu = true;
  sortMenu.items = std::move(sortBy);
  std::vector<MacMenuItem> view = {
      std::move(icons), std::move(list), std::move(sortMenu),
      menuEntry(state.sidebarShown ? "Hide Sidebar" : "Show Sidebar", "\u2325\u2318S", true, true)};

  std::vector<MacMenuItem> go = {menuEntry("Back", "\u2318[", state.canGoBack),
                                 menuEntry("Forward", "\u2318]", state.canGoForward)};
  for (auto& place : placeEntries()) go.push_back(std::move(place));
  go[2].separatorBefore = true;

  auto app = menuOf(appTitle, {menuEntry("Close Window", "\u2318W")});
  app.kind = MacMenuItem::Kind::app;
  return {appleMenu(), std::move(app), menuOf("File", std::move(file)), menuOf("Edit", std::move(edit)),
          menuOf("View", std::move(view)), menuOf("Go", std::move(go))};
}

std::optional<FindMenuAction> FindMenus::action(const std::vector<std::string>& titles) {
  using K = FindMenuAction::Kind;
  if (titles.size() < 2) return std::nullopt;
  const auto& menu = titles[0];
  const auto& item = titles[1];
  if (menu == appTitle && item == "Close Window") return FindMenuAction::of(K::closeWindow);
  if (menu == "File") {
    static const std::pair<std::string_view, K> fileItems[] = {{"New Folder", K::newFolder}, {"Get Info", K::getInfo},
                                                                {"Rename", K::rename},        {"Duplicate", K::duplicate},
                                                                {"Share\u2026", K::share},    {"Move to Trash", K::trash}};
    for (const auto& [title, kind] : fileItems)
      if (item == title) return FindMenuAction::of(kind);
    return std::nullopt;
  }
  if (menu == "Edit") {
    if (item == "Select All") return FindMenuAction::of(K::selectAll);
    if (item == "Deselect All") return FindMenuAction::of(K::deselectAll);
    return FileClipboardMenu::action(item);
  }
  if (menu == "View") {
    if (item == "as Icons") return FindMenuAction::showing(FindLayout::icons);
    if (item == "as List") return FindMenuAction::showing(FindLayout::list);
    if (item == "Hide Sidebar" || item == "Show Sidebar") return FindMenuAction::of(K::toggleSidebar);
    if (item != "Sort By" || titles.size() < 3) return std::nullopt;
    const auto& choice = titles[2];
    if (choice == "Ascending" || choice == "Descending") return FindMenuAction::of(K::toggleAscending);
    for (const auto& sort : findMenuSortTitles)
      if (choice == sort.title) return FindMenuAction::sorting(sort.field);
    return std::nullopt;
  }
  if (menu == "Go") {
    if (item == "Back") return FindMenuAction::of(K::back);
    if (item == "Forward") return FindMenuAction::of(K::forward);
    for (const auto& place : findMenuPlaces)
      if (item == place.title) return FindMenuAction::going(std::string(place.path));
  }
  return std::nullopt;
}

std::optional<FindMenuAction> FindMenus::deskAction(const std::vector<std::string>& titles) {
  using K = FindMenuAction::Kind;
  auto chosen = action(titles);
  if (!chosen) return std::nullopt;
  switch (chosen->kind) {
    case K::go: case K::newFolder: case K::getInfo: case K::rename: case K::duplicate: case K::share:
    case K::trash: case K::deselectAll: case K::copy: case K::copyToDevice: case K::paste:
    case K::pasteFromDevice:
      return chosen;
    default:
      return std::nullopt;
  }
}

// ---- the desktop's menu bar ---------------------------------------------------------

std::vector<MacMenuItem> FindMenus::deskMenus(const std::vector<DeskItem>& selection,
                                              const std::vector<FileClipboardItem>& clipboard) {
  FindMenuState state;
  state.hasSelection = !selection.empty();
  state.singleItem = selection.size() == 1;
  state.singleFile = state.singleItem && selection.front().kind == DeskItem::Kind::file;
  std::vector<MacMenuItem> fileItems;
  for (auto& menu : menus(state))
    if (menu.title == "File") {
      fileItems = std::move(menu.items);
      break;
    }
  auto edit = FileClipboardMenu::macMenuItems(clipboard);
  edit.push_back(menuEntry("Deselect All", std::nullopt, !selection.empty(), !clipboard.empty()));
  return {appleMenu(), menuOf("File", std::move(fileItems)), menuOf("Edit", std::move(edit)),
          menuOf("Go", placeEntries())};
}

std::vector<MacMenuItem> FindMenus::deskMenus(const std::optional<DeskItem>& selected) {
  std::vector<DeskItem> selection;
  if (selected) selection.push_back(*selected);
  return deskMenus(selection, {});
}

}  // namespace tethra
