// The browser's values: the folder wire's readers and texts, the image cache,
// places and trails, view choices, path rules, history, drags and the pending
// iCloud move.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <memory>

#include "TethraKit/Files/FindChannel.h"
#include "TethraKit/Files/FindDrag.h"
#include "TethraKit/Files/FindImageCache.h"
#include "TethraKit/Files/FindPaths.h"
#include "TethraKit/Files/FindPlaces.h"
#include "platform/UserDefaults.h"
#include "PinnedLocale.h"

namespace find_values_tests {

using namespace tethra;
namespace json = boost::json;
using namespace std::chrono_literals;

json::object obj(std::string_view text) { return json::parse(text).as_object(); }

class FindTexts : public ::testing::Test {
 protected:
  kittest::PinnedLocale pinned_;
};

FindItem::Instant at(double seconds) {
  return FindItem::Instant(std::chrono::duration_cast<FindItem::Instant::duration>(std::chrono::duration<double>(seconds)));
}

std::optional<FindItem> itemOf(std::string_view fields) {
  return FindItem::fromJson(obj(std::string(R"({"name":"a.txt","path":"/u/a.txt","kind":"file")") +
                                (fields.empty() ? "" : ",") + std::string(fields) + "}"));
}

TEST(FindWire, ItemsNeedANameAPathAndAKnownKind) {
  for (const char* bad : {R"({"name":"","path":"/a","kind":"file"})", R"({"name":"a","path":"","kind":"file"})",
                          R"({"name":"a","path":"/a","kind":"link"})", R"({"name":"a","path":"/a"})",
                          R"({"name":1,"path":"/a","kind":"file"})"})
    EXPECT_FALSE(FindItem::fromJson(obj(bad))) << bad;
  auto volume = FindItem::fromJson(obj(R"({"name":"Disk","path":"/Volumes/Disk","kind":"volume"})"));
  ASSERT_TRUE(volume);
  EXPECT_EQ(volume->kind, FindItem::Kind::volume);
  EXPECT_TRUE(volume->isFolder());
}

TEST(FindWire, NumbersAndFlagsAreReadStrictlyAndBadOnesLeftAbsent) {
  struct Case {
    const char* fields;
    std::optional<int64_t> size;
    bool cloud;
  };
  const Case cases[] = {
      {R"("size":1536.9)", 1536, false},
      {R"("size":"1536")", std::nullopt, false},
      {R"("size":true)", std::nullopt, false},
      {R"("size":1e300)", std::nullopt, false},
      {R"("size":-2.5)", -2, false},
      {R"("size":18446744073709551615)", std::nullopt, false},
      {R"("cloud":1)", std::nullopt, false},
      {R"("cloud":true,"size":0)", 0, true},
  };
  for (const auto& c : cases) {
    auto item = itemOf(c.fields);
    ASSERT_TRUE(item) << c.fields;
    EXPECT_EQ(item->size, c.size) << c.fields;
    EXPECT_EQ(item->cloud, c.cloud) << c.fields;
  }
  auto odd = itemOf(R"("type":3,"kindName":false,"iconKey":null,"hasThumbnail":"yes","capacity":"x")");
  ASSERT_TRUE(odd);
  EXPECT_FALSE(odd->type || odd->kindName || odd->iconKey || odd->capacity);
  EXPECT_FALSE(odd->hasThumbnail);
}

TEST(FindWire, DatesAreSecondsOrOneOfTheTwoIsoForms) {
  struct Case {
    const char* value;
    std::optional<FindItem::Instant> want;
  };
  const Case cases[] = {
      {"0.5", at(0.5)},
      {"1714566896", at(1714566896)},
      {R"("2024-05-01T12:34:56.250Z")", at(1714566896) + 250ms},
      {R"("2024-05-01T12:34:56Z")", at(1714566896)},
      {R"("2024-05-01T14:34:56+0200")", at(1714566896)},
      {R"("yesterday")", std::nullopt},
      {R"("")", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
      {"1e300", std::nullopt},
  };
  for (const auto& c : cases) {
    auto item = itemOf(std::string(R"("modified":)") + c.value);
    ASSERT_TRUE(item) << c.value;
    EXPECT_EQ(item->modified, c.want) << c.value;
  }
}

TEST(FindWire, ListingRepliesReadWithTheirDefaultsAndDropBadEntries) {
  auto bare = FindPage::reply(obj(R"({"path":"/Users/o/Notes"})"));
  ASSERT_TRUE(std::holds_alternative<FindPage>(bare));
  const auto& page = std::get<FindPage>(bare);
  EXPECT_EQ(page.name, "Notes");
  EXPECT_FALSE(page.writable || page.parent || page.iconKey);
  EXPECT_EQ(page.page, 0);
  EXPECT_EQ(page.pages, 1);
  EXPECT_EQ(page.total, 0);
  EXPECT_FALSE(page.hasMore());

  auto mixed = FindPage::reply(obj(R"({"path":"/a","items":[{"name":"","path":"/a/x","kind":"file"},
      {"name":"y","path":"/a/y","kind":"folder"},{"name":"z","path":"/a/z","kind":"file"}],
      "writable":true,"parent":"/","page":1,"pages":3,"iconKey":"k","name":"A"})"));
  const auto& more = std::get<FindPage>(mixed);
  ASSERT_EQ(more.items.size(), 2u);
  EXPECT_EQ(more.items[0].name, "y");
  EXPECT_EQ(more.total, 2);
  EXPECT_TRUE(more.hasMore());
  EXPECT_EQ(more.parent, "/");
  EXPECT_EQ(more.name, "A");

  // One element that is no object makes the whole list unreadable: no entries.
  auto strayed = FindPage::reply(obj(R"({"path":"/a","items":[{"name":"y","path":"/a/y","kind":"folder"},7]})"));
  EXPECT_TRUE(std::get<FindPage>(strayed).items.empty());
  EXPECT_EQ(std::get<FindPage>(strayed).total, 0);

  for (const char* refused : {R"({"ok":false})", R"({"ok":false,"error":""})", R"({"ok":false,"error":3})"})
    EXPECT_EQ(std::get<FindError>(FindPage::reply(obj(refused))), FindError::refused("The Mac could not do that."));
  EXPECT_EQ(std::get<FindError>(FindPage::reply(obj(R"({"ok":true,"path":4})"))), FindError::malformed());
  EXPECT_EQ(FindError::malformed().text(), "The Mac sent an answer the app could not read.");
}

TEST(FindWire, OperationRepliesCountOnlyAnExplicitSuccess) {
  using R = std::variant<std::optional<std::string>, FindError>;
  EXPECT_EQ(FindOperation::result(obj(R"({"ok":true})")), R(std::optional<std::string>()));
  EXPECT_EQ(FindOperation::result(obj(R"({"ok":true,"path":""})")), R(std::optional<std::string>()));
  EXPECT_EQ(FindOperation::result(obj(R"({"ok":true,"path":"/b"})")), R(std::optional<std::string>("/b")));
  EXPECT_EQ(FindOperation::result(obj("{}")), R(FindError::refused("The Mac could not do that.")));
  EXPECT_EQ(FindOperation::newFolder("/a").json(), obj(R"({"op":"new_folder","in":"/a"})"));
}

TEST(FindWire, SortColumnsFlipTheirOwnFieldAndStartOthersInTheirDirection) {
  using F = FindSort::Field;
  const FindSort nameUp;
  EXPECT_EQ(nameUp.with(F::name), FindSort(F::name, false));
  EXPECT_EQ(nameUp.with(F::date), FindSort(F::date, false));
  EXPECT_EQ(nameUp.with(F::kind), FindSort(F::kind, true));
  EXPECT_EQ(FindSort(F::size).flipped(), FindSort(F::size, true));
  EXPECT_EQ(FindSort(F::size).directionSymbol(), "chevron.down");
  EXPECT_EQ(FindSort::title(F::date), "Date Modified");
  for (auto f : FindSort::allCases) EXPECT_EQ(FindSort::fieldFromWire(FindSort::wireText(f)), f);
  EXPECT_FALSE(FindSort::fieldFromWire("added"));
}

TEST(FindWire, DerivedItemsKeepWhatTheyShouldAndClearVolumeFigures) {
  FindItem disk{.name = "Disk", .path = "/Volumes/Disk", .kind = FindItem::Kind::volume, .capacity = 100, .available = 120};
  EXPECT_EQ(disk.used(), 0);
  disk.available = 40;
  EXPECT_EQ(disk.used(), 60);
  disk.available.reset();
  EXPECT_FALSE(disk.used());
  FindItem file{.name = "a.txt", .path = "/u/docs/a.txt", .iconKey = "i", .hasThumbnail = true, .capacity = 5, .available = 1};
  auto renamed = file.renamed("b.txt");
  EXPECT_EQ(renamed.path, "/u/docs/b.txt");
  EXPECT_EQ(renamed.name, "b.txt");
  EXPECT_FALSE(renamed.capacity || renamed.available);
  const FindItem top{.name = "a", .path = "/a"};
  EXPECT_EQ(top.renamed("b").path, "/b");
  auto moved = file.moved("/v/c.txt");
  EXPECT_EQ(moved.name, "c.txt");
  EXPECT_EQ(moved.iconKey, "i");
  EXPECT_FALSE(moved.capacity);
  FindItem info{.name = "other", .path = "/x", .kind = FindItem::Kind::file, .kindName = "Text", .size = 9, .cloud = true};
  auto merged = file.described(info);
  EXPECT_EQ(merged.name, "a.txt");
  EXPECT_EQ(merged.path, "/u/docs/a.txt");
  EXPECT_TRUE(merged.hasThumbnail);
  EXPECT_EQ(merged.size, 9);
  EXPECT_TRUE(merged.cloud);
  EXPECT_EQ(merged.capacity, std::nullopt);
  EXPECT_EQ(file.parentPath(), "/u/docs");
  EXPECT_EQ(FindItem{.path = "/a"}.parentPath(), "/");
}

TEST_F(FindTexts, SizesDatesAndDetailLinesUseTheLocaleAndLeaveOutMissingParts) {
  const auto date = at(1714566896);  // 2024-05-01 12:34:56 UTC
  FindItem folder{.name = "F", .path = "/F", .kind = FindItem::Kind::folder, .kindName = "Folder", .size = 10, .modified = date};
  EXPECT_EQ(folder.sizeText(), "--");
  // ICU puts a narrow or a plain space before the day period, by its version.
  EXPECT_TRUE(folder.modifiedText().starts_with("May 1, 2024, 12:34")) << folder.modifiedText();
  EXPECT_TRUE(folder.modifiedText().ends_with("PM")) << folder.modifiedText();
  EXPECT_EQ(folder.detailText(), folder.modifiedText() + " \u00B7 Folder");
  FindItem bare{.name = "f", .path = "/f"};
  EXPECT_EQ(bare.detailText(), "--");
  EXPECT_EQ(bare.modifiedText(), "--");
  FindItem sized{.name = "f", .path = "/f", .kindName = "", .size = 1536};
  EXPECT_EQ(sized.sizeText(), "2 kB");
  EXPECT_EQ(sized.detailText(), "2 kB");
  sized.size = 0;
  EXPECT_EQ(sized.sizeText(), "Zero bytes");
}

// ---- the image cache ------------------------------------------------------------

KitImage picture(std::size_t bytes = 4) {
  auto image = std::make_shared<DecodedImage>();
  image->rgba.resize(bytes);
  return image;
}
std::map<std::string, KitImage> pictures(std::initializer_list<const char*> keys, std::size_t bytes = 4) {
  std::map<std::string, KitImage> out;
  for (auto k : keys) out.emplace(k, picture(bytes));
  return out;
}
using Keys = std::vector<std::string>;

TEST(FindImages, InsertsOrderNewKeysByBytesAfterTheSurvivorsAndTrimTheOldest) {
  const FindImageCache empty(3);
  EXPECT_EQ(empty.inserting({}).keys(), Keys{});
  EXPECT_EQ(empty.inserting(pictures({"b", "a"})).keys(), (Keys{"a", "b"}));
  auto full = empty.inserting(pictures({"k1"})).inserting(pictures({"k2"})).inserting(pictures({"k3"}));
  auto next = full.inserting(pictures({"k4"}));
  EXPECT_EQ(next.keys(), (Keys{"k2", "k3", "k4"}));
  EXPECT_FALSE(next.image("k1"));
  EXPECT_EQ(full.keys(), (Keys{"k1", "k2", "k3"})) << "the receiver never changes";
  EXPECT_EQ(FindImageCache(2).inserting(pictures({"a", "b", "c"})).keys(), (Keys{"b", "c"}));
  auto replaced = full.inserting(std::map<std::string, KitImage>{{"k1", picture(8)}});
  EXPECT_EQ(replaced.keys(), (Keys{"k2", "k3", "k1"}));
  EXPECT_EQ(replaced.image("k1")->rgba.size(), 8u);
  EXPECT_EQ(FindImageCache(0).inserting(pictures({"a"})).count(), 0u);
  // Byte order, not collation: upper case sorts before lower case, and "é" after "z".
  EXPECT_EQ(empty.inserting(pictures({"z", "\xC3\xA9", "B"})).keys(), (Keys{"B", "z", "\xC3\xA9"}));
}

TEST(FindImages, TouchingReordersWithoutDroppingAndLookupsNeverReorder) {
  auto full = FindImageCache(3).inserting(pictures({"a", "b", "c"}));
  EXPECT_EQ(full.touching({"zz"}).keys(), full.keys());
  EXPECT_EQ(full.touching({"b", "a"}).keys(), (Keys{"c", "b", "a"}));
  EXPECT_EQ(full.touching({"a", "b", "c"}).count(), 3u);
  EXPECT_TRUE(full.image("a"));
  EXPECT_TRUE(full.contains("a"));
  EXPECT_EQ(full.keys().front(), "a");
  EXPECT_EQ(full.inserting(pictures({"d"})).keys(), (Keys{"b", "c", "d"}));
}

TEST(FindImages, RemovingFreesPlacesAndPicturesAreCountedNotWeighed) {
  auto full = FindImageCache(3).inserting(pictures({"a", "b", "c"}));
  EXPECT_EQ(full.removing({"x"}).keys(), full.keys());
  auto freed = full.removing({"b"});
  EXPECT_FALSE(freed.contains("b"));
  EXPECT_EQ(freed.inserting(pictures({"d"})).keys(), (Keys{"a", "c", "d"}));
  auto large = FindImageCache(2).inserting(pictures({"a"}, 4)).inserting(pictures({"b"}, 1 << 20));
  EXPECT_EQ(large.keys(), (Keys{"a", "b"})) << "a large picture takes one place, like a small one";
}

// The owners' caches hold their whole count of pictures, however many bytes
// those are; one shared picture keeps the test itself small.
TEST(FindImages, TheChannelKeepsFiveHundredIconsOfAnySize) {
  const auto large = picture(256 * 1024);
  std::map<std::string, KitImage> icons;
  for (int i = 0; i < 500; ++i) icons.emplace("icon" + std::to_string(1000 + i), large);
  FindChannel channel;
  channel.keepIcons(icons);
  EXPECT_EQ(channel.icons().count(), 500u);
  EXPECT_TRUE(channel.icon("icon1000")) << "a lookup moves the first icon to the end";
  channel.keepIcons({{"icon9999", large}});
  EXPECT_EQ(channel.icons().count(), 500u);
  EXPECT_FALSE(channel.icons().contains("icon1001"));
  EXPECT_TRUE(channel.icons().contains("icon1000"));
}

// ---- places, trails and view choices ----------------------------------------------

std::vector<std::string> pathsOf(const std::vector<FindPlace>& places) {
  std::vector<std::string> out;
  for (const auto& p : places) out.push_back(p.path);
  return out;
}
FindItem volumeItem(std::string name) {
  return {.name = name, .path = "/Volumes/" + name, .kind = FindItem::Kind::volume};
}

TEST(FindPlaces, ListsVolumesBeforeTheTrashAndKeepsTheRememberedOrder) {
  EXPECT_EQ(FindPlace::all({}).size(), 6u);
  auto withDisks = FindPlace::all({volumeItem("A"), FindItem{.name = "f", .path = "/Volumes/f", .kind = FindItem::Kind::folder}, volumeItem("B")});
  EXPECT_EQ(pathsOf(withDisks), (Keys{"recents:", "~/Desktop", "~/Documents", "~/Downloads", "~", "/Volumes/A", "/Volumes/B", "trash:"}));
  EXPECT_EQ(withDisks[5].symbol, "externaldrive");

  const auto places = FindPlace::all({volumeItem("A")});
  EXPECT_EQ(FindPlace::ordered(places, {}), places);
  EXPECT_EQ(pathsOf(FindPlace::ordered(places, {"~", "/Volumes/Gone", "recents:"})).front(), "~");
  const Keys remembered{"~", "recents:", "~/Desktop", "~/Documents", "~/Downloads", "trash:"};
  EXPECT_EQ(pathsOf(FindPlace::ordered(places, remembered)),
            (Keys{"~", "recents:", "~/Desktop", "~/Documents", "~/Downloads", "/Volumes/A", "trash:"}));
  const Keys noTrash{"~"};
  EXPECT_EQ(pathsOf(FindPlace::ordered(places, noTrash)).back(), "trash:");
  EXPECT_EQ(FindPlace::remembering(FindPlace::all({}), {"/Volumes/Old", "~"}).back(), "/Volumes/Old");
}

TEST(FindPlaces, MovesOnlyBetweenValidDistinctIndexes) {
  std::vector<FindPlace> four{{"1", "1", ""}, {"2", "2", ""}, {"3", "3", ""}, {"4", "4", ""}};
  EXPECT_EQ(pathsOf(FindPlace::moved(four, 0, 2)), (Keys{"2", "3", "1", "4"}));
  for (auto [from, to] : {std::pair{1, 1}, {-1, 2}, {0, 4}, {4, 0}}) EXPECT_EQ(FindPlace::moved(four, from, to), four);
}

TEST(FindPlaces, TrailsStartAtTheRootThatThePathBelongsTo) {
  struct Case {
    const char* path;
    std::optional<std::string> rootTitle;
    std::vector<FindCrumb> want;
  };
  const std::string f(FindCrumb::folderSymbol);
  const Case cases[] = {
      {"/", "Macintosh HD", {{"Macintosh HD", "/", "externaldrive"}}},
      {"/", std::nullopt, {{"/", "/", "externaldrive"}}},
      {"~", std::nullopt, {{"Home", "~", "house"}}},
      {"~/Desktop/Work/", std::nullopt, {{"Home", "~", "house"}, {"Desktop", "~/Desktop", f}, {"Work", "~/Desktop/Work", f}}},
      {"/Users/o/Documents/Notes", std::nullopt,
       {{"Home", "/Users/o", "house"}, {"Documents", "/Users/o/Documents", f}, {"Notes", "/Users/o/Documents/Notes", f}}},
      {"/Library/Fonts", "HD", {{"HD", "/", "externaldrive"}, {"Library", "/Library", f}, {"Fonts", "/Library/Fonts", f}}},
      {"/Volumes/Disk/a", std::nullopt, {{"Disk", "/Volumes/Disk", "externaldrive"}, {"a", "/Volumes/Disk/a", f}}},
      {"/Volumes", std::nullopt, {{"/", "/", "externaldrive"}, {"Volumes", "/Volumes", f}}},
      {"trash:", std::nullopt, {{"Trash", "trash:", "trash"}}},
      {"recents:", std::nullopt, {{"Recents", "recents:", "clock"}}},
      {"notes", std::nullopt, {{"notes", "notes", f}}},
  };
  for (const auto& c : cases) EXPECT_EQ(FindCrumb::trail(c.path, c.rootTitle), c.want) << c.path;
}

TEST(FindPlaces, LayoutsReadBackFromTheirStoredTextAndCarryTheirSymbolAndLabel) {
  struct Case {
    FindLayout layout;
    const char* stored;
    const char* symbol;
    const char* label;
  };
  const Case cases[] = {{FindLayout::icons, "icons", "square.grid.2x2", "View as Icons"},
                        {FindLayout::list, "list", "list.bullet", "View as List"}};
  ASSERT_EQ(allFindLayouts.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(allFindLayouts[i], c.layout) << c.stored;
    EXPECT_EQ(storedText(c.layout), c.stored);
    EXPECT_EQ(findLayoutFromStored(c.stored), c.layout);
    EXPECT_EQ(symbol(c.layout), c.symbol);
    EXPECT_EQ(label(c.layout), c.label);
  }
  for (const char* other : {"List", "", "grid"}) EXPECT_FALSE(findLayoutFromStored(other)) << other;
}

TEST(FindPlaces, PreferencesReadTheirDefaultsForAnythingUnexpected) {
  auto defaults = platform::makeMemoryDefaults();
  FindPreferences prefs{defaults};
  EXPECT_EQ(prefs.layout(), FindLayout::icons);
  EXPECT_TRUE(prefs.sidebarShown());
  defaults->set("find.layout", "List");
  defaults->set("find.sidebar", "no");
  EXPECT_EQ(prefs.layout(), FindLayout::icons);
  EXPECT_TRUE(prefs.sidebarShown());
  defaults->set("find.layout", "list");
  defaults->set("find.sidebar", false);
  EXPECT_EQ(prefs.layout(), FindLayout::list);
  EXPECT_FALSE(prefs.sidebarShown());
  defaults->set("find.places", corvane::StoredList{"~", 3, "trash:"});
  EXPECT_EQ(prefs.places(), (Keys{"~", "trash:"}));
  EXPECT_EQ(FindTheme::macIsDark("dark", false), true);
  EXPECT_EQ(FindTheme::macIsDark("light", true), false);
  EXPECT_EQ(FindTheme::macIsDark("sepia", true), true);
  EXPECT_EQ(FindTheme::macIsDark(std::nullopt, std::nullopt), std::nullopt);
}

// ---- path rules and history ---------------------------------------------------------

TEST(FindPathRules, CompareAfterExpandingHomeAndOneTrailingSlashOnly) {
  const FindPaths unknown;
  EXPECT_FALSE(unknown.same("~", "/Users/o"));
  const auto known = unknown.learning("~", "/Users/o");
  EXPECT_TRUE(known.same("~", "/Users/o"));
  EXPECT_EQ(known.absolute("~/Documents"), "/Users/o/Documents");
  EXPECT_EQ(known.absolute("~other"), "~other");
  EXPECT_EQ(unknown.learning("~/Documents", "/Users/o/Documents").home, "/Users/o");
  EXPECT_EQ(known.learning("~/Music", "/Volumes/Other/Elsewhere"), known);
  EXPECT_EQ(known.learning("/Users/p", "/Users/p"), known);
  EXPECT_TRUE(unknown.same("/a/", "/a"));
  EXPECT_FALSE(unknown.same("/a//", "/a"));
  // Bytes, not canonical equivalence: a precomposed and a decomposed é differ.
  EXPECT_FALSE(unknown.same("/caf\xC3\xA9", "/cafe\xCC\x81"));
  EXPECT_FALSE(unknown.isAncestor("/a", "/a"));
  EXPECT_FALSE(unknown.isAncestor("/a", "/ab"));
  EXPECT_TRUE(unknown.isAncestor("/", "/a"));
  EXPECT_TRUE(known.isAncestor("~", "/Users/o/x"));
  EXPECT_EQ(unknown.movable({"/a/x", "/b", "/b/c/d"}, "/b/c"), (Keys{"/a/x"}));
  EXPECT_EQ(known.movable({"~/x", "/Users/o/y/z"}, "/Users/o/y"), (Keys{"~/x"}));
  EXPECT_EQ(unknown.volume("/Volumes/"), "/");
  EXPECT_EQ(unknown.volume("/Users/o"), "/");
  EXPECT_EQ(unknown.volume("/Volumes/Disk"), "/Volumes/Disk");
  EXPECT_EQ(unknown.volume("/Volumes/Backup/2024/a.txt"), "/Volumes/Backup");
}

TEST(FindPathRules, HistoryGoesBackAndForwardAndAVisitDropsTheForwardList) {
  const FindHistory start{{"/a"}, {}};
  auto back = start.goingBack("/b");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->second, "/a");
  EXPECT_EQ(back->first, (FindHistory{{}, {"/b"}}));
  auto forward = back->first.goingForward("/a");
  ASSERT_TRUE(forward);
  EXPECT_EQ(forward->second, "/b");
  EXPECT_EQ(forward->first, (FindHistory{{"/a"}, {}}));
  EXPECT_EQ(back->first.visiting("/a"), (FindHistory{{"/a"}, {}}));
  EXPECT_FALSE(FindHistory{}.goingBack("/x"));
  EXPECT_FALSE(FindHistory{}.goingForward("/x"));
}

// ---- drags and the pending iCloud move ---------------------------------------------

TEST(FindDragValues, HidingFollowsTheDragAndReturnsFlyFromTheDropPoint) {
  using S = DragHiding::Stage;
  const auto moving = DragHiding{}.updated(S::moving(), {"/a"});
  EXPECT_TRUE(moving.hides("/a"));
  EXPECT_EQ(moving.updated(S::moving(), {}), moving);
  EXPECT_EQ(moving.updated(S::lifting(), {"/b"}), moving);
  EXPECT_EQ(moving.itemsChanged(), moving);
  EXPECT_EQ(moving.updated(S::landed(false), {}), DragHiding{});
  const auto landed = moving.updated(S::landed(true), {});
  EXPECT_TRUE(landed.isLanded && landed.hides("/a"));
  EXPECT_EQ(landed.itemsChanged(), DragHiding{});
  EXPECT_EQ(landed.expired(), DragHiding{});
  EXPECT_FALSE(DragHiding{}.updated(S::landed(true), {}).isLanded);

  const DragReturn back{{"/a"}, {100, 50}};
  EXPECT_EQ(back.offset("/a", FindRect{0, 0, 20, 10}), (FindSize{90, 45}));
  EXPECT_EQ(back.offset("/b", FindRect{0, 0, 20, 10}), FindSize{});
  EXPECT_EQ(back.offset("/a", std::nullopt), FindSize{});
  EXPECT_EQ(back.offset("/a", FindRect{0, 0, 0, 10}), FindSize{});
  EXPECT_EQ(DragReturn::inSpace({10, 10}, {4, 2}, {1, 1}), (FindPoint{7, 9}));
}

TEST(FindDragValues, EmptyDropsReleaseOnlyACancelledDragThatWasOverAndStacksShowThree) {
  using St = EmptyDrop::Step;
  const EmptyDrop over{true};
  EXPECT_EQ(EmptyDrop{}.after(St::over()), (EmptyDrop::After{{true}, false}));
  EXPECT_EQ(over.after(St::left()), (EmptyDrop::After{{false}, false}));
  EXPECT_EQ(over.after(St::ended(true)), (EmptyDrop::After{{false}, true}));
  EXPECT_EQ(over.after(St::ended(false)), (EmptyDrop::After{{false}, false}));
  EXPECT_EQ(EmptyDrop{}.after(St::ended(true)), (EmptyDrop::After{{false}, false}));

  const std::vector<std::string> five{"a", "b", "c", "d", "e"};
  const auto same = [](const std::string& s) { return s; };
  EXPECT_EQ(DragStackLayout::shown(five, std::string("c"), same), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(DragStackLayout::layer(-1), DragStackLayout::layer(0));
  EXPECT_EQ(DragStackLayout::layer(7), (DragStackLayout::Layer{{-6, -7}, -7}));
  EXPECT_EQ(DragStackLayout::layer(1), (DragStackLayout::Layer{{6, -5}, 6}));
  EXPECT_EQ(DragStackLayout::badge(1), std::nullopt);
  EXPECT_EQ(DragStackLayout::badge(2), "2");
}

TEST(FindDragValues, CloudMoveTextsQuoteOneNameAndCountSeveral) {
  FindCloudMove one{{"/a/Report.pages"}, "/Volumes/D", {"/a/Report.pages"}, false};
  EXPECT_EQ(one.message(),
            "\u201CReport.pages\u201D is only in iCloud. The Mac downloads it before moving it to another disk, which can take a while.");
  FindCloudMove three{{"/a", "/b", "/c"}, "/Volumes/D", {"/a", "/b", "/c"}, false};
  EXPECT_EQ(three.message(),
            "3 items are only in iCloud. The Mac downloads them before moving them to another disk, which can take a while.");
  auto asked = three;
  asked.askedMac = true;
  EXPECT_NE(asked, three);
}

}  // namespace find_values_tests
