// The pure rules of files crossing between the device and the Mac: the hold
// and image gates, a clipboard transfer's progress and island, the copy and
// paste menus, what the device's clipboard offers a folder and the names its
// items land under, item information and the browser's and desktop's menus.
#include <gtest/gtest.h>

#include "TethraKit/Desk/DeskSnapshot.h"
#include "TethraKit/Files/ClipboardSync.h"
#include "TethraKit/Files/FindMenus.h"
#include "TethraKit/Files/FolderPaste.h"

namespace file_clipboard_values_tests {

using namespace tethra;
using namespace std::chrono_literals;
using HC = corvane::HostClock;
using Src = FolderPasteSource;
using SK = FolderPasteSource::Kind;
using K = FindMenuAction::Kind;

// ---- build gates and transfers ---------------------------------------------------

TEST(ClipboardGates, HoldsFrom191AndImagesFrom192) {
  struct Row {
    std::optional<std::string> version;
    bool holds, images;
  };
  const std::vector<Row> rows = {{"2.4.1 (190)", false, false},
                                 {"2.4.1 (191)", true, false},
                                 {"2.4.1 (192) beta", true, true},
                                 {"2.4.1 (b191)", false, false},
                                 {std::nullopt, false, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.version.value_or("no version"));
    EXPECT_EQ(ClipboardOrigin::hostHolds(row.version), row.holds);
    EXPECT_EQ(ClipboardOrigin::hostTakesImages(row.version), row.images);
  }
  EXPECT_EQ(ClipboardOrigin::holdHostBuild, 191);
}

ClipboardTransfer transferOf(int64_t size, int64_t moved, ClipboardTransfer::Phase phase, bool explicitly = false) {
  ClipboardTransfer t;
  t.id = "put-1";
  t.size = size;
  t.moved = moved;
  t.phase = phase;
  t.explicitly = explicitly;
  return t;
}

TEST(ClipboardTransferValues, ProgressIsTheShareCappedAtOneAndWholeOnceDone) {
  using P = ClipboardTransfer::Phase;
  EXPECT_EQ(transferOf(100, 3, P::done).progress(), 1.0);
  EXPECT_EQ(transferOf(0, 0, P::moving).progress(), 0.0);
  EXPECT_EQ(transferOf(100, 250, P::moving).progress(), 1.0);
  EXPECT_EQ(transferOf(200, 50, P::failed).progress(), 0.25);
  EXPECT_EQ(transferOf(1'000, 700, P::moving).staged(ClipboardTransfer::Stage::cloud).moved, 0);
  EXPECT_EQ(transferOf(1'000, 700, P::moving).ending(P::failed).moved, 700);
  EXPECT_EQ(transferOf(1'000, 700, P::moving).ending(P::done).moved, 1'000);
}

TEST(ClipboardTransferValues, StageTitlesDependOnTheDirectionOnlyWhileSending) {
  using S = ClipboardTransfer::Stage;
  EXPECT_EQ(ClipboardTransfer::title(S::transfer, true), "Sending to the Mac");
  EXPECT_EQ(ClipboardTransfer::title(S::transfer, false), "Copying to iPhone");
  for (bool upward : {true, false}) {
    EXPECT_EQ(ClipboardTransfer::title(S::cloud, upward), "Downloading from iCloud");
    EXPECT_EQ(ClipboardTransfer::title(S::reading, upward), "Getting the file");
  }
}

TEST(ClipboardTransferValues, TheIslandShowsLargeOrAskedForTransfersAndKeepsEndedOnesForTheLead) {
  using P = ClipboardTransfer::Phase;
  using I = IslandPresentation;
  const HC::WallTime end{std::chrono::seconds(1'700'000'000)};
  struct Row {
    const char* what;
    std::optional<ClipboardTransfer> transfer;
    bool connected;
    HC::WallTime now;
    std::optional<HC::WallTime> endedAt;
    I shown;
  };
  const std::vector<Row> rows = {
      {"1 MiB shows", transferOf(1'048'576, 0, P::moving), true, end, std::nullopt, I::expanded},
      {"one byte less does not", transferOf(1'048'575, 0, P::moving), true, end, std::nullopt, I::hidden},
      {"unless asked for", transferOf(1'048'575, 0, P::moving, true), true, end, std::nullopt, I::expanded},
      {"disconnected hides even an asked-for one", transferOf(10, 0, P::moving, true), false, end, std::nullopt,
       I::hidden},
      {"no transfer", std::nullopt, true, end, std::nullopt, I::hidden},
      {"ended 1.5 s ago", transferOf(10, 10, P::done, true), true, end + 1500ms, end, I::expanded},
      {"ended 1.6 s ago", transferOf(10, 10, P::done, true), true, end + 1600ms, end, I::hidden},
      {"failed without an end instant", transferOf(10, 3, P::failed, true), true, end, std::nullopt, I::hidden},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(IslandPlan::transfer(row.transfer, row.connected, row.now, row.endedAt), row.shown);
  }
  EXPECT_TRUE(transferOf(ClipboardTransfer::islandBytes, 0, P::moving).showsInIsland());
}

// ---- the copy and paste menus ------------------------------------------------------

FindItem findEntry(std::string path, FindItem::Kind kind = FindItem::Kind::file) {
  FindItem item;
  item.path = std::move(path);
  item.name = item.path.substr(item.path.rfind('/') + 1);
  item.kind = kind;
  return item;
}

TEST(FileClipboardMenuItems, CopiesFollowTheSelectionAndPastesTheirSource) {
  std::vector<FindItem> many;
  for (int i = 0; i < 501; ++i) many.push_back(findEntry("/a/" + std::to_string(i)));
  struct Row {
    const char* what;
    FileClipboardSelection selection;
    bool copy, copyToDevice;
  };
  const std::vector<Row> rows = {
      {"nothing selected", FileClipboardSelection::none(), false, false},
      {"501 files", FileClipboardSelection::find(many), false, true},
      {"a folder", FileClipboardSelection::find({findEntry("/a/f", FindItem::Kind::folder)}), true, false},
      {"a volume", FileClipboardSelection::find({findEntry("/a/x"), findEntry("/Volumes/V", FindItem::Kind::volume)}),
       false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto items = FileClipboardMenu::items({row.selection, true, Src::of(SK::mac), Src::phone(1), "iPhone"});
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], (FileClipboardItem{FileClipboardAction::copy, "Copy", std::nullopt, row.copy}));
    EXPECT_EQ(items[1], (FileClipboardItem{FileClipboardAction::copyToDevice, "Copy to this iPhone", std::nullopt,
                                           row.copyToDevice}));
  }
  EXPECT_EQ(FileClipboardSelection::find({findEntry("/a/x"), findEntry("/Volumes/V", FindItem::Kind::volume)}).paths,
            std::vector<std::string>{"/a/x"});

  struct PasteRow {
    bool here;
    Src source;
    std::optional<std::string> subtitle;
    bool enabled;
  };
  const std::vector<PasteRow> pastes = {
      {false, Src::phone(2), std::nullopt, false},
      {false, Src::of(SK::phoneText), std::nullopt, false},
      {true, Src::phone(2), std::nullopt, true},
      {true, Src::of(SK::mac), "From the Mac", true},
      {true, Src::of(SK::phoneText), "Text can\u2019t be pasted into a folder", false},
      {true, Src::of(SK::nothing), "Nothing to paste", false},
      {true, Src::of(SK::macText), "The Mac\u2019s clipboard holds no files", false},
  };
  for (const auto& row : pastes) {
    SCOPED_TRACE(std::to_string(static_cast<int>(row.source.kind)) + (row.here ? " here" : " not here"));
    const auto items = FileClipboardMenu::items({{}, row.here, row.source, row.source, "this iPad"});
    EXPECT_EQ(items[2], (FileClipboardItem{FileClipboardAction::paste, "Paste", row.subtitle, row.enabled}));
    EXPECT_EQ(items[3], (FileClipboardItem{FileClipboardAction::pasteFromDevice, "Paste from this iPad", row.subtitle,
                                           row.enabled}));
  }
}

TEST(FileClipboardMenuItems, MacItemsCarryTheTwoShortcutsAndTitlesMapBackInOrder) {
  const auto items = FileClipboardMenu::items({{{"/a"}, false, false}, true, Src::of(SK::mac), Src::phone(1), "iPhone"});
  const auto mac = FileClipboardMenu::macMenuItems(items);
  ASSERT_EQ(mac.size(), 4u);
  EXPECT_EQ(mac[0].shortcut, "\u2318C");
  EXPECT_EQ(mac[1].shortcut, std::nullopt);
  EXPECT_EQ(mac[2].shortcut, "\u2318V");
  EXPECT_EQ(mac[3].shortcut, std::nullopt);
  MacMenuItem plain;
  plain.title = "Copy to this iPhone";
  plain.enabled = true;
  EXPECT_EQ(mac[1], plain) << "nothing but the title, shortcut and enabling";

  struct Row {
    const char* title;
    std::optional<FindMenuAction> action;
  };
  const std::vector<Row> rows = {{"Copy", FindMenuAction::of(K::copy)},
                                 {"Paste", FindMenuAction::of(K::paste)},
                                 {"Paste from this iPhone", FindMenuAction::of(K::pasteFromDevice)},
                                 {"Copy to this iPhone", FindMenuAction::of(K::copyToDevice)},
                                 {"Copy ", std::nullopt},
                                 {"Pasted", std::nullopt}};
  for (const auto& row : rows) EXPECT_EQ(FileClipboardMenu::action(row.title), row.action) << row.title;
  EXPECT_EQ(fileClipboardAction(FindMenuAction::of(K::paste)), FileClipboardAction::paste);
  EXPECT_EQ(fileClipboardAction(FindMenuAction::of(K::trash)), std::nullopt);
  EXPECT_EQ(FileClipboardMenu::deviceLabel("this iPad"), "this iPad");
  EXPECT_EQ(FileClipboardMenu::deviceLabel("iPhone"), "this iPhone");
}

DeskItem deskEntry(std::string path, DeskItem::Kind kind = DeskItem::Kind::file) {
  DeskItem item;
  item.name = path.substr(path.rfind('/') + 1);
  item.path = std::move(path);
  item.kind = kind;
  return item;
}

TEST(FileClipboardMenuItems, ADeskSelectionTakesStackMembersAndNamesVolumes) {
  const auto file = deskEntry("/d/a.txt");
  const auto folder = deskEntry("/d/F", DeskItem::Kind::folder);
  auto stack = deskEntry("stack:docs", DeskItem::Kind::stack);
  stack.items = {file, folder};
  const auto volume = deskEntry("/Volumes/V", DeskItem::Kind::volume);
  const auto selection = FileClipboardSelection::desk({stack, volume});
  EXPECT_EQ(selection.paths, (std::vector<std::string>{"/d/a.txt", "/d/F"}));
  EXPECT_TRUE(selection.hasFolder);
  EXPECT_TRUE(selection.hasVolume);
}

// ---- what the device's clipboard offers a folder ---------------------------------------

TEST(FolderPasteRules, FilesAreImagesOrDataThatIsNeitherTextNorALink) {
  struct Row {
    std::vector<std::string> types;
    std::optional<std::string> type;
  };
  const std::vector<Row> rows = {
      {{"public.utf8-plain-text", "public.png"}, "public.png"},
      {{"public.utf8-plain-text"}, std::nullopt},
      {{"public.url"}, std::nullopt},
      {{"public.file-url"}, std::nullopt},
      {{"com.adobe.pdf"}, "com.adobe.pdf"},
      {{"com.example.unknown", "org.example.other"}, std::nullopt},
      {{"public.file-url", "public.zip-archive"}, "public.zip-archive"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.types.front());
    EXPECT_EQ(FolderPaste::fileType(row.types), row.type);
  }
  using C = PhoneClipboardContent;
  EXPECT_EQ(FolderPaste::content({}), (C{C::Kind::empty, 0}));
  EXPECT_EQ(FolderPaste::content({{"public.utf8-plain-text"}, {"public.html"}}), (C{C::Kind::text, 0}));
  EXPECT_EQ(FolderPaste::content({{"public.png"}, {"public.utf8-plain-text"}}), (C{C::Kind::files, 1}));
  EXPECT_EQ(FolderPaste::phoneSource({C::Kind::files, 2}), Src::phone(2));
  EXPECT_EQ(FolderPaste::phoneSource({C::Kind::empty, 0}), Src::of(SK::nothing));
  EXPECT_EQ(FolderPaste::phoneSource({C::Kind::text, 0}), Src::of(SK::phoneText));
  EXPECT_EQ(FolderPaste::macSource(false, true), Src::of(SK::nothing));
  EXPECT_EQ(FolderPaste::macSource(true, std::nullopt), Src::of(SK::mac));
  EXPECT_EQ(FolderPaste::macSource(true, false), Src::of(SK::macText));
}

TEST(FolderPasteRules, PlansPasteFilesOnlyWhereAPasteCanLand) {
  for (const char* place : {"trash:", "recents:", "/Volumes"}) EXPECT_FALSE(FolderPaste::canPaste(place, true)) << place;
  EXPECT_FALSE(FolderPaste::canPaste("/Users/o/Desktop", false));
  EXPECT_TRUE(FolderPaste::canPaste("/Users/o/Desktop", true));

  const std::vector<std::vector<std::string>> board = {{"public.utf8-plain-text"}, {"public.png"}, {"com.adobe.pdf"}};
  const auto uploads = FolderPaste::plan(Src::phone(2), board, "/d", true);
  EXPECT_EQ(uploads, (FolderPaste{FolderPaste::Kind::uploads,
                                  {{1, "public.png", "Pasted Image.png"}, {2, "com.adobe.pdf", "Pasted Item.pdf"}},
                                  "/d"}));
  EXPECT_EQ(FolderPaste::plan(Src::phone(3), {{"public.utf8-plain-text"}}, "/d", true), FolderPaste{});
  EXPECT_EQ(FolderPaste::plan(Src::of(SK::mac), board, "/d", false), FolderPaste{});
  EXPECT_EQ(FolderPaste::plan(Src::of(SK::mac), board, "/d", true), (FolderPaste{FolderPaste::Kind::mac, {}, "/d"}));
  EXPECT_EQ(FolderPaste::plan(Src::of(SK::macText), board, "/d", true), FolderPaste{});
}

TEST(FolderPasteRules, NamesAreCleanedGivenTheTypesExtensionAndFittedInWholeCharacters) {
  const std::string accent = "\xC3\xA9";
  std::string accented;
  for (int i = 0; i < 150; ++i) accented += accent;  // 300 bytes
  // One grapheme of 300 bytes: "e" with 149 combining acute accents.
  std::string cluster = "e";
  while (cluster.size() < 300) cluster += "\xCC\x81";
  struct Row {
    const char* what;
    std::optional<std::string> suggested;
    std::string type;
    std::string name;
  };
  const std::vector<Row> rows = {
      {"no suggestion, an image", std::nullopt, "public.png", "Pasted Image.png"},
      {"no suggestion, a document", std::nullopt, "com.adobe.pdf", "Pasted Item.pdf"},
      {"an extension of its own stays", "report.txt", "public.png", "report.txt"},
      {"spaces only", "   ", "public.png", "Pasted Image.png"},
      {"no-break and wide spaces go too", "\u00A0report\u3000", "public.png", "report.png"},
      {"full stops only", "...", "com.adobe.pdf", "Pasted Item.pdf"},
      {"slashes and colons become dashes", "a/b:c", "public.png", "a-b-c.png"},
      {"no hidden file", " .secret ", "public.png", "secret.png"},
      {"an unknown type adds nothing", "notes", "com.example.unknown", "notes"},
      {"300 bytes keep 251 bytes' worth of whole characters", std::string(300, 'x'), "public.png",
       std::string(251, 'x') + ".png"},
      {"a two-byte character that would cross the limit stays out", accented, "public.png",
       accented.substr(0, 250) + ".png"},
      {"one 300-byte character falls back to the default name", cluster, "public.png", "Pasted Image.png"},
      {"a long name keeps its own extension past the cut", std::string(300, 'y') + ".txt", "public.png",
       std::string(251, 'y') + ".txt"},
      {"an extension too long to keep is cut with the rest of the name", "a." + std::string(300, 'z'),
       "public.png", "a." + std::string(253, 'z')},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto name = FolderPaste::name(row.suggested, row.type);
    EXPECT_EQ(name, row.name);
    EXPECT_LE(name.size(), FolderPaste::maxNameBytes);
  }
}

// ---- item information and the menus ------------------------------------------------

TEST(FindInfoRows, VolumesFilesAndFoldersGiveTheirRows) {
  FindItem volume = findEntry("/Volumes/Disk", FindItem::Kind::volume);
  volume.kindName = "Volume";
  volume.capacity = 500'000'000'000;
  volume.available = 100'000'000'000;
  std::vector<std::string> titles;
  for (const auto& row : FindInfo::rows(volume)) titles.push_back(row.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Kind", "Size", "Capacity", "Available", "Created", "Modified", "Where",
                                              "Stored"}));
  EXPECT_EQ(FindInfo::space(volume)[0].value, FindInfo::bytes(400'000'000'000));
  volume.available = 600'000'000'000;
  EXPECT_EQ(FindInfo::space(volume)[0].value, FindInfo::bytes(0));
  EXPECT_EQ(FindInfo::bytes(0).find('0'), std::string::npos) << "zero is spelled out: " << FindInfo::bytes(0);
  volume.available = std::nullopt;
  EXPECT_EQ(FindInfo::space(volume)[0].value, "\u2014");
  EXPECT_EQ(FindInfo::space(volume)[2].value, "\u2014");

  FindItem folder = findEntry("/Users/o/Photos", FindItem::Kind::folder);
  folder.size = 4096;
  EXPECT_EQ(FindInfo::space(folder), (std::vector<FindInfoRow>{{"Size", "\u2014"}}));
  FindItem file = findEntry("/Users/owner/Documents/a.txt");
  file.kindName = "";
  file.cloud = true;
  const auto rows = FindInfo::rows(file);
  EXPECT_EQ(rows[0], (FindInfoRow{"Kind", "\u2014"}));
  EXPECT_EQ(rows[1], (FindInfoRow{"Size", "\u2014"}));
  EXPECT_EQ(rows[2], (FindInfoRow{"Created", "\u2014"}));
  EXPECT_EQ(rows[4], (FindInfoRow{"Where", "/Users/owner/Documents"}));
  EXPECT_EQ(rows[5], (FindInfoRow{"Stored", "In iCloud Only"}));
  file.size = 1234;
  file.cloud = false;
  file.modified = HC::WallTime{std::chrono::seconds(1'700'000'000)};
  EXPECT_EQ(FindInfo::rows(file)[1].value, file.sizeText());
  EXPECT_NE(FindInfo::rows(file)[3].value, "\u2014");
  EXPECT_EQ(FindInfo::rows(file)[5].value, "On This Mac");
}

TEST(FindInfoRows, TheEditableStemStopsBeforeAFilesLastDot) {
  struct Row {
    std::string name;
    FindItem::Kind kind;
    std::size_t end;
  };
  const std::vector<Row> rows = {{"Report.final.pdf", FindItem::Kind::file, 12},
                                 {"archive.tar.gz", FindItem::Kind::file, 11},
                                 {"notes", FindItem::Kind::file, 5},
                                 {".profile", FindItem::Kind::file, 8},
                                 {"Photos.2024", FindItem::Kind::folder, 11}};
  for (const auto& row : rows) {
    FindItem item = findEntry("/a/" + row.name, row.kind);
    EXPECT_EQ(FindInfo::editableStem(item), (std::pair<std::size_t, std::size_t>{0, row.end})) << row.name;
  }
}

const MacMenuItem& menuNamed(const std::vector<MacMenuItem>& menus, std::string_view title) {
  for (const auto& menu : menus)
    if (menu.title == title) return menu;
  static const MacMenuItem none;
  ADD_FAILURE() << "no menu " << title;
  return none;
}

struct MenuLine {
  std::string title;
  std::optional<std::string> shortcut;
  bool enabled, checked, separatorBefore;
  friend bool operator==(const MenuLine&, const MenuLine&) = default;
};

std::vector<MenuLine> linesOf(const MacMenuItem& menu) {
  std::vector<MenuLine> out;
  for (const auto& i : menu.items) out.push_back({i.title, i.shortcut, i.enabled, i.checked, i.separatorBefore});
  return out;
}

TEST(FindMenuBar, EveryMenuHasItsItemsShortcutsAndEnabling) {
  FindMenuState state;
  state.sortField = FindSort::Field::name;
  state.ascending = true;
  const auto menus = FindMenus::menus(state);
  ASSERT_EQ(menus.size(), 6u);
  EXPECT_EQ(menus[0].title, "Apple");
  EXPECT_EQ(menus[0].kind, MacMenuItem::Kind::apple);
  EXPECT_TRUE(menus[0].hasSubmenu);
  EXPECT_EQ(menus[1].title, "Find");
  EXPECT_EQ(menus[1].kind, MacMenuItem::Kind::app);
  EXPECT_EQ(linesOf(menus[1]), (std::vector<MenuLine>{{"Close Window", "\u2318W", true, false, false}}));
  EXPECT_EQ(linesOf(menuNamed(menus, "File")), (std::vector<MenuLine>{
                                                   {"New Folder", "\u21E7\u2318N", true, false, false},
                                                   {"Get Info", "\u2318I", false, false, true},
                                                   {"Rename", std::nullopt, false, false, false},
                                                   {"Duplicate", "\u2318D", false, false, false},
                                                   {"Share\u2026", std::nullopt, false, false, false},
                                                   {"Move to Trash", "\u2318\u232B", false, false, true},
                                               }));
  EXPECT_EQ(linesOf(menuNamed(menus, "Edit")), (std::vector<MenuLine>{
                                                   {"Select All", "\u2318A", true, false, false},
                                                   {"Deselect All", std::nullopt, false, false, false},
                                               }));
  const auto& view = menuNamed(menus, "View");
  EXPECT_EQ(linesOf(view), (std::vector<MenuLine>{
                               {"as Icons", "\u23181", true, true, false},
                               {"as List", "\u23182", true, false, false},
                               {"Sort By", std::nullopt, true, false, true},
                               {"Show Sidebar", "\u2325\u2318S", true, false, true},
                           }));
  EXPECT_TRUE(view.items[2].hasSubmenu);
  EXPECT_EQ(linesOf(view.items[2]), (std::vector<MenuLine>{
                                        {"Name", std::nullopt, true, true, false},
                                        {"Date Modified", std::nullopt, true, false, false},
                                        {"Size", std::nullopt, true, false, false},
                                        {"Kind", std::nullopt, true, false, false},
                                        {"Descending", std::nullopt, true, false, true},
                                    }));
  EXPECT_EQ(linesOf(menuNamed(menus, "Go")), (std::vector<MenuLine>{
                                                 {"Back", "\u2318[", false, false, false},
                                                 {"Forward", "\u2318]", false, false, false},
                                                 {"Recents", std::nullopt, true, false, true},
                                                 {"Desktop", "\u21E7\u2318D", true, false, false},
                                                 {"Documents", "\u21E7\u2318O", true, false, false},
                                                 {"Downloads", "\u2325\u2318L", true, false, false},
                                                 {"Home", "\u21E7\u2318H", true, false, false},
                                                 {"Trash", std::nullopt, true, false, false},
                                             }));

  state.hasSelection = state.singleItem = true;
  state.layout = FindLayout::list;
  state.ascending = false;
  state.sidebarShown = true;
  state.canGoBack = true;
  state.clipboard = FileClipboardMenu::items({{{"/a"}, true, false}, true, Src::of(SK::mac), Src::phone(1), "iPhone"});
  const auto chosen = FindMenus::menus(state);
  const auto file = linesOf(menuNamed(chosen, "File"));
  EXPECT_TRUE(file[1].enabled && file[2].enabled) << "one folder: Get Info and Rename";
  EXPECT_FALSE(file[4].enabled) << "Share\u2026 needs one file";
  const auto edit = linesOf(menuNamed(chosen, "Edit"));
  ASSERT_EQ(edit.size(), 6u);
  EXPECT_EQ(edit[0].title, "Copy");
  EXPECT_EQ(edit[4], (MenuLine{"Select All", "\u2318A", true, false, true}));
  const auto& sorted = menuNamed(chosen, "View");
  EXPECT_EQ(sorted.items[3].title, "Hide Sidebar");
  EXPECT_TRUE(sorted.items[1].checked);
  EXPECT_EQ(sorted.items[2].items.back().title, "Ascending");
  EXPECT_TRUE(menuNamed(chosen, "Go").items[0].enabled);
}

TEST(FindMenuBar, ChosenTitlesMapToCommandsAndTheDesktopKeepsItsShare) {
  using T = std::vector<std::string>;
  struct Row {
    T titles;
    std::optional<FindMenuAction> action;
    bool onDesk;
  };
  const std::vector<Row> rows = {
      {{"Find", "Close Window"}, FindMenuAction::of(K::closeWindow), false},
      {{"File", "New Folder"}, FindMenuAction::of(K::newFolder), true},
      {{"File", "Get Info"}, FindMenuAction::of(K::getInfo), true},
      {{"File", "Rename"}, FindMenuAction::of(K::rename), true},
      {{"File", "Duplicate"}, FindMenuAction::of(K::duplicate), true},
      {{"File", "Share\u2026"}, FindMenuAction::of(K::share), true},
      {{"File", "Move to Trash"}, FindMenuAction::of(K::trash), true},
      {{"Edit", "Select All"}, FindMenuAction::of(K::selectAll), false},
      {{"Edit", "Deselect All"}, FindMenuAction::of(K::deselectAll), true},
      {{"Edit", "Copy"}, FindMenuAction::of(K::copy), true},
      {{"Edit", "Paste from this iPhone"}, FindMenuAction::of(K::pasteFromDevice), true},
      {{"View", "as Icons"}, FindMenuAction::showing(FindLayout::icons), false},
      {{"View", "as List"}, FindMenuAction::showing(FindLayout::list), false},
      {{"View", "Sort By"}, std::nullopt, false},
      {{"View", "Sort By", "Descending"}, FindMenuAction::of(K::toggleAscending), false},
      {{"View", "Sort By", "Size"}, FindMenuAction::sorting(FindSort::Field::size), false},
      {{"View", "Sort By", "Colour"}, std::nullopt, false},
      {{"View", "Hide Sidebar"}, FindMenuAction::of(K::toggleSidebar), false},
      {{"Go", "Back"}, FindMenuAction::of(K::back), false},
      {{"Go", "Forward", "extra"}, FindMenuAction::of(K::forward), false},
      {{"Go", "Home"}, FindMenuAction::going("~"), true},
      {{"Go", "Trash"}, FindMenuAction::going("trash:"), true},
      {{"File"}, std::nullopt, false},
      {{"Apple", "About This Mac"}, std::nullopt, false},
      {{"File", "Open"}, std::nullopt, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.titles[0] + " / " + (row.titles.size() > 1 ? row.titles[1] : ""));
    EXPECT_EQ(FindMenus::action(row.titles), row.action);
    EXPECT_EQ(FindMenus::deskAction(row.titles), row.onDesk ? row.action : std::nullopt);
  }
}

TEST(FindMenuBar, TheDesktopHasAppleFileEditAndGo) {
  const auto file = deskEntry("/d/a.txt");
  const auto none = FindMenus::deskMenus(std::nullopt);
  ASSERT_EQ(none.size(), 4u);
  EXPECT_EQ(none[0].title, "Apple");
  EXPECT_TRUE(none[0].hasSubmenu);
  EXPECT_EQ(none[0].kind, MacMenuItem::Kind::apple);
  EXPECT_EQ(none[1].title, "File");
  EXPECT_EQ(none[1].kind, std::nullopt);
  EXPECT_EQ(linesOf(none[2]), (std::vector<MenuLine>{{"Deselect All", std::nullopt, false, false, false}}));
  EXPECT_EQ(linesOf(none[3]), (std::vector<MenuLine>{
                                  {"Recents", std::nullopt, true, false, false},
                                  {"Desktop", "\u21E7\u2318D", true, false, false},
                                  {"Documents", "\u21E7\u2318O", true, false, false},
                                  {"Downloads", "\u2325\u2318L", true, false, false},
                                  {"Home", "\u21E7\u2318H", true, false, false},
                                  {"Trash", std::nullopt, true, false, false},
                              }));
  EXPECT_EQ(linesOf(none[1]), linesOf(menuNamed(FindMenus::menus({}), "File")));

  const auto clipboard =
      FileClipboardMenu::items({FileClipboardSelection::desk({file}), true, Src::of(SK::mac), Src::phone(1), "iPhone"});
  const auto one = FindMenus::deskMenus({file}, clipboard);
  const auto fileMenu = linesOf(one[1]);
  EXPECT_TRUE(fileMenu[4].enabled) << "one file can be shared";
  const auto edit = linesOf(one[2]);
  ASSERT_EQ(edit.size(), 5u);
  EXPECT_EQ(edit[0], (MenuLine{"Copy", "\u2318C", true, false, false}));
  EXPECT_EQ(edit[4], (MenuLine{"Deselect All", std::nullopt, true, false, true}));
}

}  // namespace file_clipboard_values_tests
