// The value rules of the desktop's stacks, the Dock's pins, reveal, folder
// tile and geometry, the browser's theme and header, and the cost-bounded
// picture cache.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <cmath>
#include <limits>

#include "TethraKit/Desk/DeskStacks.h"
#include "TethraKit/Desk/DockFolder.h"
#include "TethraKit/Desk/DockGeometry.h"
#include "TethraKit/Desk/DockPins.h"
#include "TethraKit/Files/CostCache.h"
#include "TethraKit/Files/FindTheme.h"
#include "platform/UserDefaults.h"

namespace tethra {

namespace dock_values_tests {

namespace json = boost::json;

DeskItem member(std::string path, DeskItem::Kind kind, std::optional<std::string> category = std::nullopt) {
  DeskItem item;
  item.path = std::move(path);
  item.name = item.path.substr(item.path.rfind('/') + 1);
  item.kind = kind;
  item.category = std::move(category);
  return item;
}

std::vector<std::string> pathsIn(const std::vector<DeskItem>& list) {
  std::vector<std::string> out;
  for (const auto& i : list) out.push_back(i.path);
  return out;
}

KitImage picture(int width, int height) {
  auto image = std::make_shared<DecodedImage>();
  image->width = width;
  image->height = height;
  image->rgba.assign(std::size_t(width) * std::size_t(height) * 4, 0);
  return image;
}

FindItem findItem(std::string path, bool thumb = false) {
  FindItem item;
  item.name = path.substr(path.rfind('/') + 1);
  item.path = std::move(path);
  item.hasThumbnail = thumb;
  return item;
}

FindPage pageWith(int64_t total, int count) {
  FindPage page;
  page.path = "/Users/me/Downloads";
  page.name = "Downloads";
  page.total = total;
  for (int i = 0; i < count; ++i) page.items.push_back(findItem("/Users/me/Downloads/f" + std::to_string(i), i % 2 == 0));
  return page;
}

}  // namespace dock_values_tests

using namespace dock_values_tests;
using Kind = DeskItem::Kind;

TEST(DeskStacksValues, GroupsFilesByCategoryBetweenVolumesAndFolders) {
  EXPECT_EQ(DeskStackPreference::key, "mirror.deskGroupsStacks");
  EXPECT_TRUE(DeskStackPreference::defaultValue);

  // Without files the desktop comes back as it was, a folder before a volume included.
  std::vector<DeskItem> noFiles{member("/d/F", Kind::folder), member("/Volumes/A", Kind::volume),
                                member("/Volumes/B", Kind::volume)};
  EXPECT_EQ(DeskStacks::grouped(noFiles), noFiles);

  std::vector<DeskItem> mixed{member("/d/F", Kind::folder), member("/Volumes/A", Kind::volume),
                              member("/d/a.pdf", Kind::file, "pdf"), member("/d/b", Kind::file),
                              member("/d/c.xyz", Kind::file, "unheard-of")};
  auto shown = DeskStacks::shown(mixed, true);
  ASSERT_EQ(pathsIn(shown), (std::vector<std::string>{"/Volumes/A", "stack:other", "stack:pdf", "/d/F"}));
  EXPECT_EQ(shown[1].name, "Other");
  EXPECT_EQ(shown[1].kind, Kind::stack);
  EXPECT_EQ(shown[1].category, "other");
  EXPECT_EQ(pathsIn(shown[1].items), (std::vector<std::string>{"/d/b", "/d/c.xyz"}));
  EXPECT_EQ(shown[2].name, "PDF Documents");
  EXPECT_EQ(pathsIn(shown[2].items), (std::vector<std::string>{"/d/a.pdf"}));
  EXPECT_FALSE(shown[2].modified.has_value());
  EXPECT_FALSE(shown[2].cloud);

  // Off, or with the Mac's own stacks, nothing changes.
  EXPECT_EQ(DeskStacks::shown(mixed, false), mixed);
  auto withStack = mixed;
  withStack.push_back(member("stack:images", Kind::stack));
  EXPECT_EQ(DeskStacks::shown(withStack, true), withStack);
}

TEST(DeskStacksValues, TitlesSortByCodePoints) {
  struct Case {
    std::string key;
    std::string title;
  };
  for (const auto& c : std::vector<Case>{{"pdf", "PDF Documents"},
                                         {"screenshots", "Screenshots"},
                                         {"source-code", "Source Code"},
                                         {"other", "Other"},
                                         {"nope", "Other"},
                                         {"", "Other"}})
    EXPECT_EQ(DeskStacks::title(c.key), c.title) << c.key;
  EXPECT_EQ(DeskStacks::titles().size(), 11u);

  std::vector<DeskItem> files;
  for (const auto& [key, title] : DeskStacks::titles()) files.push_back(member("/d/" + std::string(key), Kind::file, std::string(key)));
  std::vector<std::string> titles;
  for (const auto& s : DeskStacks::grouped(files)) titles.push_back(s.name);
  EXPECT_EQ(titles, (std::vector<std::string>{"Archives", "Documents", "Images", "Movies", "Music", "Other",
                                              "PDF Documents", "Presentations", "Screenshots", "Source Code",
                                              "Spreadsheets"}));
}

TEST(DockPinsValues, PinsPerMacAsJsonBytes) {
  auto defaults = platform::makeMemoryDefaults();
  DockPins pins("MAC-1", defaults);
  DockPins other("MAC-2", defaults);
  EXPECT_EQ(pins.key(), "dock.pins.MAC-1");
  EXPECT_EQ(pins.nativeKey(), "dock.pins.native.MAC-1");
  EXPECT_TRUE(pins.pins().empty());

  pins.pin({"com.a", "A"});
  pins.pin({"com.b", "B"});
  pins.pin({"com.c", "C"});
  const auto stored = defaults->object(pins.key());
  ASSERT_TRUE(stored && stored->as<platform::StoredValue::Bytes>()) << "stored as data, never text";
  const auto before = *defaults->data(pins.key());
  pins.pin({"com.a", "Renamed"});
  EXPECT_EQ(*defaults->data(pins.key()), before);
  EXPECT_EQ(pins.pins().front(), (DockPin{"com.a", "A"}));
  EXPECT_TRUE(pins.isPinned("com.b"));
  EXPECT_TRUE(other.pins().empty());

  pins.reorder({"com.b", "com.x", "com.a"});
  std::vector<std::string> ids;
  for (const auto& p : pins.pins()) ids.push_back(p.bundleId);
  EXPECT_EQ(ids, (std::vector<std::string>{"com.b", "com.a", "com.c"}));

  pins.unpin("com.zzz");
  EXPECT_EQ(pins.pins().size(), 3u);
  pins.unpin("com.a");
  EXPECT_FALSE(pins.isPinned("com.a"));
  EXPECT_EQ(pins.pins().size(), 2u);

  // Unreadable data reads as no pins and the next pin replaces it.
  for (const std::string bad : {"not json", R"([{"bundleId":"x"}])", R"({"bundleId":"x","name":"y"})"}) {
    defaults->set(other.key(), platform::StoredValue(platform::StoredValue::Bytes(bad.begin(), bad.end())));
    EXPECT_TRUE(other.pins().empty()) << bad;
  }
  defaults->set(other.key(), platform::StoredValue(std::string(R"([{"bundleId":"x","name":"y"}])")));
  EXPECT_TRUE(other.pins().empty()) << "text is not the stored form";
  other.pin({"com.q", "Q"});
  EXPECT_EQ(other.pins(), (std::vector<DockPin>{{"com.q", "Q"}}));
}

TEST(DockPinsValues, RevealPicksTheFirstRuleAndScrollsOnlyToShownItems) {
  const TabKey window{std::nullopt, 7};
  EXPECT_EQ(DockReveal::targetFor("com.open", std::nullopt, "com.front", window), DockReveal::Key("app:com.open"));
  EXPECT_EQ(DockReveal::targetFor(std::nullopt, "native.files", "com.front", window), DockReveal::Key("native.files"));
  EXPECT_EQ(DockReveal::targetFor(std::nullopt, std::nullopt, "com.front", window), DockReveal::Key("app:com.front"));
  EXPECT_EQ(DockReveal::targetFor(std::nullopt, std::nullopt, std::nullopt, window), DockReveal::Key(window));
  EXPECT_EQ(DockReveal::targetFor(std::nullopt, std::nullopt, std::nullopt, std::nullopt), std::nullopt);

  const std::set<DockReveal::Key> shown{DockReveal::Key("app:com.a"), DockReveal::Key(window)};
  DockReveal there(DockReveal::Key(window), shown, true);
  EXPECT_TRUE(there.present);
  EXPECT_TRUE(there.shouldScroll());
  DockReveal still(DockReveal::Key("app:com.a"), shown, false);
  EXPECT_TRUE(still.present);
  EXPECT_FALSE(still.shouldScroll());
  DockReveal away(DockReveal::Key("app:com.b"), shown, true);
  EXPECT_FALSE(away.present);
  EXPECT_FALSE(away.shouldScroll());
  // A text key never equals a window key.
  DockReveal otherType(DockReveal::Key(TabKey{std::string("peer"), 7}), shown, true);
  EXPECT_FALSE(otherType.present);
  DockReveal none(std::nullopt, shown, true);
  EXPECT_FALSE(none.present);
  EXPECT_FALSE(none.shouldScroll());
}

TEST(DockFolderValues, PreferenceAndTitle) {
  auto defaults = platform::makeMemoryDefaults();
  EXPECT_FALSE(DockFolderPreference::shows(*defaults));
  defaults->set(DockFolderPreference::key, false);
  EXPECT_FALSE(DockFolderPreference::shows(*defaults));
  defaults->set(DockFolderPreference::key, true);
  EXPECT_TRUE(DockFolderPreference::shows(*defaults));

  EXPECT_EQ(DockFolderPreference::path(*defaults), "~/Downloads");
  defaults->set(DockFolderPreference::pathKey, std::string());
  EXPECT_EQ(DockFolderPreference::path(*defaults), "~/Downloads");
  defaults->set(DockFolderPreference::pathKey, std::string("~/Work"));
  EXPECT_EQ(DockFolderPreference::path(*defaults), "~/Work");

  struct Case {
    std::string path;
    std::string title;
  };
  for (const auto& c : std::vector<Case>{{"~", "Home"},
                                         {"~/", "Home"},
                                         {"/", "Macintosh HD"},
                                         {"//", "Macintosh HD"},
                                         {"/Users/me/Projects/", "Projects"},
                                         {"/Users/me/Projects//", "Projects"},
                                         {"~/Downloads", "Downloads"},
                                         {"Plain", "Plain"}})
    EXPECT_EQ(DockFolderPreference::title(c.path), c.title) << c.path;
}

TEST(DockFolderValues, StackFromAPage) {
  struct Case {
    int64_t total;
    int count;
    int64_t capacity;
    std::size_t items;
    int64_t more;
    std::string header;
  };
  for (const auto& c : std::vector<Case>{{40, 8, 5, 5, 35, "35 More in Finder"},
                                         {3, 3, 5, 3, 0, "Open in Finder"},
                                         {20, 10, 9, 6, 14, "14 More in Finder"},
                                         {7, 7, -2, 0, 7, "7 More in Finder"},
                                         {1, 4, 5, 4, 0, "Open in Finder"}}) {
    DockFolderStack stack(pageWith(c.total, c.count), c.capacity);
    EXPECT_EQ(stack.items.size(), c.items) << c.total << "/" << c.capacity;
    EXPECT_EQ(stack.more, c.more) << c.total << "/" << c.capacity;
    EXPECT_EQ(stack.headerTitle(), c.header);
    EXPECT_EQ(stack.path, "/Users/me/Downloads");
    EXPECT_EQ(stack.name, "Downloads");
  }
  DockFolderStack five(pageWith(40, 8), 5);
  EXPECT_EQ(five.thumbnailPaths(), (std::vector<std::string>{"/Users/me/Downloads/f0", "/Users/me/Downloads/f2",
                                                             "/Users/me/Downloads/f4"}));
  FindPage plain = pageWith(2, 0);
  plain.items = {findItem("/a"), findItem("/b")};
  EXPECT_TRUE(DockFolderStack(plain, 5).thumbnailPaths().empty());
}

TEST(DockFolderValues, CapacityIsComputedInDouble) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double room;
    double step;
    int64_t capacity;
  };
  for (const auto& c : std::vector<Case>{{400, 62, 5},
                                         {100, 62, 0},
                                         {123, 62, 0},
                                         {2000, 62, 6},
                                         {400, 0, 0},
                                         {400, -62, 0},
                                         {400, nan, 0},
                                         {nan, 62, 0},
                                         {inf, 62, 6},
                                         {-400, 62, 0},
                                         {1e300, 1e-300, 6}})
    EXPECT_EQ(DockFolderStack::capacity(c.room, c.step), c.capacity) << c.room << " / " << c.step;
}

TEST(DockFolderValues, RequestAndFailures) {
  const auto request = DockFolderStack::request("stack-1-1", "~/Downloads");
  EXPECT_EQ(request.size(), 7u);
  EXPECT_EQ(request.at("type"), "folder");
  EXPECT_EQ(request.at("id"), "stack-1-1");
  EXPECT_EQ(request.at("path"), "~/Downloads");
  EXPECT_EQ(request.at("sort"), "added");
  EXPECT_TRUE(request.at("ascending").is_bool());
  EXPECT_FALSE(request.at("ascending").as_bool());
  EXPECT_TRUE(request.at("page").is_int64());
  EXPECT_EQ(request.at("page").as_int64(), 0);
  EXPECT_TRUE(request.at("watch").is_bool());
  EXPECT_FALSE(request.at("watch").as_bool());

  const auto missing = DockFolderFailure::from(FindError::refused("no such folder: /Users/me/nowhere"));
  EXPECT_EQ(missing, DockFolderFailure::missing());
  EXPECT_EQ(missing.title(), "Folder not found");
  EXPECT_EQ(DockFolderFailure::from(FindError::refused("not a folder")), DockFolderFailure::missing());
  const auto offline = DockFolderFailure::from(FindError::notConnected());
  EXPECT_EQ(offline, DockFolderFailure::other("Not connected to the Mac."));
  EXPECT_EQ(offline.title(), "Not connected to the Mac.");
  EXPECT_EQ(DockFolderFailure::from(FindError::refused("No such folder")).kind, DockFolderFailure::Kind::other);
}

TEST(DockGeometryValues, FanSlots) {
  DockFolderFan up(DockFolderFan::Direction::up, 0);
  EXPECT_EQ(up.step(), 62);
  EXPECT_EQ(up.bend(), 0.00056);
  EXPECT_EQ(up.slot(0), (DockFolderFan::Slot{{0, 0}, 0}));
  const auto one = up.slot(1);
  EXPECT_NEAR(one.offset.width, 1.076, 1e-3);
  EXPECT_NEAR(one.offset.height, -61.988, 1e-3);
  EXPECT_NEAR(one.degrees, 1.989, 1e-3);
  const auto six = up.slot(6);
  EXPECT_NEAR(six.offset.width, 38.608, 1e-3);
  EXPECT_NEAR(six.offset.height, -369.315, 1e-3);
  EXPECT_NEAR(six.degrees, 11.936, 1e-3);
  for (int i = 1; i < 6; ++i) {
    EXPECT_GT(up.slot(i + 1).offset.width, up.slot(i).offset.width);
    EXPECT_LT(up.slot(i + 1).offset.height, up.slot(i).offset.height);
  }
  EXPECT_TRUE(up.slots(0).empty());
  EXPECT_TRUE(up.slots(-3).empty());
  EXPECT_EQ(up.slots(3), (std::vector<DockFolderFan::Slot>{up.slot(0), up.slot(1), up.slot(2)}));

  DockFolderFan left(DockFolderFan::Direction::left, 0);
  EXPECT_EQ(left.step(), 132);
  EXPECT_EQ(left.bend(), 0);
  EXPECT_EQ(left.slot(2), (DockFolderFan::Slot{{-264, 0}, 0}));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(left.slot(i).degrees, 0);
  EXPECT_EQ(DockFolderFan(DockFolderFan::Direction::left, 10).slot(1).offset.width, -142);
}

TEST(DockGeometryValues, StripWidthsAndLayers) {
  EXPECT_EQ(DockMath::boxWidth(500, 120, 400), 400);
  EXPECT_EQ(DockMath::boxWidth(500, 120, 1000), 620);
  EXPECT_EQ(DockMath::boxWidth(500, 120, -5), 0);
  EXPECT_EQ(DockMath::scrollWidth(500, 120, 400), 280);
  EXPECT_EQ(DockMath::scrollWidth(500, 500, 400), 0);
  EXPECT_EQ(DockMath::contentWidth(0, 50, 10, 8), 0);
  EXPECT_EQ(DockMath::contentWidth(1, 50, 10, 8), 66);
  EXPECT_EQ(DockMath::contentWidth(3, 50, 10, 8), 186);

  EXPECT_EQ(DockMath::stack(0.4, 300), DockMath::stack(0, 300));
  EXPECT_EQ(DockMath::stack(0, 300), (DockMath::Stack{1, 1, 0, 0}));
  EXPECT_EQ(DockMath::stack(-2, 300), DockMath::stack(-1, 300));
  EXPECT_EQ(DockMath::stack(-1, 300), (DockMath::Stack{0.5, 0, 6, 300}));
  EXPECT_EQ(DockMath::stack(-0.5, 300), (DockMath::Stack{0.75, 0.5, 3, 150}));

  EXPECT_EQ(DockMath::opacity(true, true, 0.4), 1);
  EXPECT_EQ(DockMath::opacity(true, false, 0.4), 0.4);
  EXPECT_EQ(DockMath::opacity(false, false, 0.4), 1);
}

TEST(FindThemeValues, TablesAndTheLookThatApplies) {
  EXPECT_FALSE(FindTheme::light.isDark);
  EXPECT_TRUE(FindTheme::dark.isDark);
  EXPECT_EQ(FindTheme::light.chrome, (FindTone{0xF0F0F2, 0.9}));
  EXPECT_EQ(FindTheme::light.selection, (FindTone{0x0A60FF, 1.0}));
  EXPECT_EQ(FindTheme::light.iconSelection, (FindTone{0x000000, 0.12}));
  EXPECT_EQ(FindTheme::dark.content, (FindTone{0x1E1E1E, 1.0}));
  EXPECT_EQ(FindTheme::dark.secondary, (FindTone{0x98989D, 1.0}));
  EXPECT_EQ(FindTheme::dark.separator, (FindTone{0xFFFFFF, 0.1}));
  EXPECT_EQ(FindTheme::dark.primary, (FindTone{0xFFFFFF, 0.85}));
  EXPECT_EQ(FindTheme::light.selectedLabel, FindTheme::dark.selectedLabel);
  EXPECT_EQ(FindTheme::dark.colorScheme(), FindTheme::ColorScheme::dark);
  EXPECT_EQ(FindTheme::light.colorScheme(), FindTheme::ColorScheme::light);

  EXPECT_EQ(FindTheme::macIsDark("dark", false), true);
  EXPECT_EQ(FindTheme::macIsDark("light", true), false);
  EXPECT_EQ(FindTheme::macIsDark("Dark", false), false);
  EXPECT_EQ(FindTheme::macIsDark(std::nullopt, true), true);
  EXPECT_EQ(FindTheme::macIsDark(std::nullopt, std::nullopt), std::nullopt);

  EXPECT_EQ(&FindTheme::resolve(std::nullopt, true), &FindTheme::dark);
  EXPECT_EQ(&FindTheme::resolve(std::nullopt, false), &FindTheme::light);
  EXPECT_EQ(&FindTheme::resolve(false, true), &FindTheme::light);
  EXPECT_EQ(&FindTheme::resolve(true, false), &FindTheme::dark);

  const FindTone blue{0x0A84FF, 1};
  EXPECT_DOUBLE_EQ(blue.red(), 10.0 / 255);
  EXPECT_DOUBLE_EQ(blue.green(), 132.0 / 255);
  EXPECT_DOUBLE_EQ(blue.blue(), 1.0);
  EXPECT_EQ(blue.withOpacity(0.5), (FindTone{0x0A84FF, 0.5}));
  EXPECT_EQ(blue.color(), (SrgbColor{10.0 / 255, 132.0 / 255, 1.0, 1}));
  EXPECT_DOUBLE_EQ(FindTone({0xFF0A84FF, 1}).red(), 10.0 / 255) << "the top byte is not used";
}

TEST(FindThemeValues, HeaderWidths) {
  EXPECT_EQ(FindHeaderLayout::titleLimit(300), 60);
  EXPECT_EQ(FindHeaderLayout::titleLimit(400), 136);
  EXPECT_EQ(FindHeaderLayout::titleLimit(1000), 320);
  EXPECT_EQ(FindHeaderLayout::leadingWidth(500, 184, 400), 284);
  EXPECT_EQ(FindHeaderLayout::leadingWidth(200, 184, 400), 184);
  EXPECT_EQ(FindHeaderLayout::leadingWidth(0, 184, 100), 108);
}

TEST(CostCacheValues, EvictsTheLeastRecentlyUsedByCost) {
  EXPECT_EQ(CostCache::cost(picture(10, 5)), 200);
  EXPECT_EQ(CostCache::cost(nullptr), 0);
  CostCache cache(1000);
  cache.insert("a", picture(10, 5));  // 200
  cache.insert("b", picture(10, 10));  // 400
  cache.insert("c", picture(10, 5));  // 200
  EXPECT_EQ(cache.totalCost(), 800);
  EXPECT_EQ(cache.keys(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(cache.image("a"));  // a is now the most recent
  EXPECT_EQ(cache.keys(), (std::vector<std::string>{"b", "c", "a"}));
  cache.insert("d", picture(10, 10));  // 400: b leaves
  EXPECT_EQ(cache.keys(), (std::vector<std::string>{"c", "a", "d"}));
  EXPECT_EQ(cache.totalCost(), 800);
  EXPECT_FALSE(cache.image("b"));
  cache.insert("c", picture(10, 15));  // replaced at 600: the old c goes, then a, the least recent
  EXPECT_EQ(cache.keys(), (std::vector<std::string>{"d", "c"}));
  EXPECT_EQ(cache.totalCost(), 1000);
  cache.insert("huge", picture(100, 100));
  EXPECT_FALSE(cache.contains("huge")) << "costlier than the whole limit";
  EXPECT_EQ(cache.totalCost(), 1000);
  cache.remove("d");
  EXPECT_EQ(cache.totalCost(), 600);
  cache.removeAll();
  EXPECT_EQ(cache.count(), 0u);
  EXPECT_EQ(cache.totalCost(), 0);
}

}  // namespace tethra
