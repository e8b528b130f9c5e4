#include <gtest/gtest.h>

#include <limits>

#include "CorvaneCore/Policies/SheetWindows.h"
#include "CorvaneCore/Policies/TabAdoption.h"
#include "CorvaneCore/Policies/TabPanelRule.h"
#include "CorvaneCore/Policies/TabbableWindow.h"
#include "CorvaneCore/Policies/VerdictCache.h"
#include "CorvaneCore/Policies/WallpaperWindow.h"
#include "../TestInstants.h"

using namespace corvane;
using platform::Rect;

namespace {
constexpr double kClassNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kClassInf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(TabbableWindowAccepts, Traits) {
  using T = TabbableWindow::Traits;
  const std::optional<std::string> none;
  struct Row {
    const char* name;
    T traits;
    bool filePanel;
    bool accepted;
  } rows[] = {
      {"large dialog", {"AXWindow", "AXDialog", none, none, 480, 360}, false, true},
      {"narrow dialog", {"AXWindow", "AXDialog", none, none, 479, 360}, false, false},
      {"low dialog", {"AXWindow", "AXDialog", none, none, 480, 359}, false, false},
      {"file panel", {"AXWindow", "AXDialog", none, none, 900, 600}, true, false},
      {"standard without role", {none, "AXStandardWindow", none, none, 10, 10}, false, true},
      {"standard file panel", {"AXWindow", "AXStandardWindow", none, none, 900, 600}, true, true},
      {"floating", {"AXWindow", "AXFloatingWindow", none, none, 900, 600}, false, false},
      {"sheet role", {"AXSheet", "AXDialog", none, none, 900, 600}, false, false},
      {"no subrole", {"AXWindow", none, none, none, 900, 600}, false, false},
      {"no role", {none, "AXDialog", none, none, 900, 600}, false, false},
      {"case differs", {"AXWindow", "AXstandardWindow", none, none, 900, 600}, false, false},
  };
  for (const Row& r : rows) EXPECT_EQ(TabbableWindow::accepts(r.traits, r.filePanel), r.accepted) << r.name;
}

TEST(TabAdoptionStep, ReadingsAndExpiry) {
  using S = TabAdoption::Step;
  struct Row {
    TabAdoption::Reading reading;
    bool expired;
    S step;
  } rows[] = {
      {TabAdoption::Settled{false}, false, S::openTab}, {TabAdoption::Settled{false}, true, S::openTab},
      {TabAdoption::Settled{true}, false, S::floats},   {TabAdoption::Settled{true}, true, S::floats},
      {TabAdoption::Failed{}, false, S::openTab},       {TabAdoption::Failed{}, true, S::openTab},
      {TabAdoption::Pending{}, false, S::readAgain},    {TabAdoption::Pending{}, true, S::openTab},
  };
  for (const Row& r : rows) EXPECT_EQ(TabAdoption::step(r.reading, r.expired), r.step);
  EXPECT_EQ(TabAdoption::retryDelay, std::chrono::milliseconds(150));
}

TEST(VerdictCacheRules, StaleSlowAndBackoff) {
  const Rect frame{10, 10, 300, 200}, moved{11, 10, 300, 200};
  struct StaleRow {
    const char* name;
    WindowKind kind;
    Rect now;
    std::optional<std::string_view> title;
    bool stale;
  } stale[] = {
      {"tab moved", WindowKind::tab, moved, "A", false},
      {"dialog unchanged", WindowKind::dialog, frame, "A", false},
      {"dialog retitled", WindowKind::dialog, frame, "B", true},
      {"dialog lost title", WindowKind::dialog, frame, std::nullopt, true},
      {"tool moved", WindowKind::tool, moved, "A", true},
      {"tool with NaN frame", WindowKind::tool, Rect{kClassNan, 10, 300, 200}, "A", true},
  };
  for (const StaleRow& r : stale) EXPECT_EQ(VerdictCache::isStale(r.kind, frame, "A", r.now, r.title), r.stale) << r.name;

  using Secs = std::chrono::duration<double>;
  EXPECT_TRUE(VerdictCache::isSlow(false, Secs(1.5), Secs(1.5)));
  EXPECT_FALSE(VerdictCache::isSlow(false, Secs(1.49), Secs(1.5)));
  EXPECT_TRUE(VerdictCache::isSlow(true, Secs(0), Secs(1.5)));
  EXPECT_FALSE(VerdictCache::isSlow(false, Secs(kClassNan), Secs(1.5)));

  EXPECT_TRUE(VerdictCache::readsAgain(std::nullopt, test::at(0)));
  EXPECT_FALSE(VerdictCache::readsAgain(test::at(0), test::at(4.9)));
  EXPECT_TRUE(VerdictCache::readsAgain(test::at(0), test::at(5)));

  EXPECT_EQ(VerdictCache::judged<int>(2, 1), 2);
  EXPECT_EQ(VerdictCache::judged<int>(std::nullopt, 1), 1);
  EXPECT_EQ(VerdictCache::judged<int>(std::nullopt, std::nullopt), std::nullopt);
}

TEST(SheetWindowsFind, SheetsAndChildren) {
  using E = SheetWindows::Entry;
  struct SheetRow {
    const char* name;
    Rect window;
    std::vector<Rect> sheets;
    bool sheet;
  } sheets[] = {
      {"off by 2 in x", {100, 100, 400, 300}, {{102, 100, 400, 300}}, true},
      {"off by 2.5 in x", {100, 100, 400, 300}, {{102.5, 100, 400, 300}}, false},
      {"off by 2 in height", {100, 100, 400, 300}, {{100, 100, 400, 298}}, true},
      {"no sheet frames", {100, 100, 400, 300}, {}, false},
      {"second sheet matches", {100, 100, 400, 300}, {{0, 0, 10, 10}, {99, 101, 401, 299}}, true},
      {"NaN window", {kClassNan, 100, 400, 300}, {{100, 100, 400, 300}}, false},
      {"infinite sheet", {100, 100, 400, 300}, {{100, 100, kClassInf, 300}}, false},
  };
  for (const SheetRow& r : sheets) {
    const std::vector<E> windows{{7, r.window}};
    EXPECT_EQ(SheetWindows::ids(windows, r.sheets).contains(7), r.sheet) << r.name;
  }

  const E main{1, {0, 0, 800, 600}};
  struct ChildRow {
    const char* name;
    E window;
    std::set<int64_t> ax;
    bool child;
  } children[] = {
      {"inside a non-accessibility window", {2, {100, 100, 200, 100}}, {}, true},
      {"inside within 2 points", {2, {-2, -2, 804, 604}}, {}, true},
      {"sticking out by 3 points", {2, {-3, 0, 200, 100}}, {}, false},
      {"listed in accessibility", {2, {100, 100, 200, 100}}, {1, 2}, false},
      {"overlaps an accessibility window, smaller", {2, {700, 500, 200, 90}}, {1}, true},
      {"overlaps a non-accessibility window, smaller", {2, {700, 500, 200, 90}}, {}, false},
      {"overlaps an accessibility window, as wide", {2, {700, 500, 800, 90}}, {1}, false},
      {"NaN frame", {2, {kClassNan, 100, 200, 100}}, {}, false},
  };
  for (const ChildRow& r : children) {
    const std::vector<E> windows{main, r.window};
    EXPECT_EQ(SheetWindows::childIds(windows, r.ax).contains(2), r.child) << r.name;
  }
  // The bigger window is never the child of the smaller one.
  const std::vector<E> pair{main, {2, {100, 100, 200, 100}}};
  EXPECT_FALSE(SheetWindows::childIds(pair, {}).contains(1));
  EXPECT_FALSE(SheetWindows::childIds(pair, {2}).contains(1));
}

TEST(WallpaperWindowCandidate, Rows) {
  const Rect display{0, 0, 1000, 800};
  struct Row {
    const char* name;
    std::optional<std::string_view> title;
    int64_t layer;
    Rect frame, display;
    bool candidate;
  } rows[] = {
      {"exactly 90% centred", "wallpaper", -10, {50, 40, 900, 720}, display, true},
      {"just under 90% wide", "wallpaper", -10, {50, 40, 899.9, 720}, display, false},
      {"mixed case", "Desktop WALLPAPER-1", -10, {0, 0, 1000, 800}, display, true},
      {"offscreen in any case", "Wallpaper OffScreen", -10, {0, 0, 1000, 800}, display, false},
      {"accented title", "Écran wallpaper", -10, {0, 0, 1000, 800}, display, true},
      {"at the icon layer", "wallpaper", 0, {0, 0, 1000, 800}, display, false},
      {"no title", std::nullopt, -10, {0, 0, 1000, 800}, display, false},
      {"other title", "Desktop", -10, {0, 0, 1000, 800}, display, false},
      {"midpoint off the display", "wallpaper", -10, {600, 0, 1000, 800}, display, false},
      {"empty display", "wallpaper", -10, {0, 0, 1000, 800}, {0, 0, 0, 800}, false},
      {"NaN frame", "wallpaper", -10, {kClassNan, 0, 1000, 800}, display, false},
      {"infinite frame", "wallpaper", -10, {0, 0, kClassInf, 800}, display, false},
      {"NaN display", "wallpaper", -10, {0, 0, 1000, 800}, {0, 0, kClassNan, 800}, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(WallpaperWindow::isCandidate(r.title, r.layer, 0, r.frame, r.display), r.candidate) << r.name;
  }
}

TEST(TabPanelRuleShows, Rows) {
  const Rect tab{100, 100, 800, 600};
  const std::optional<WindowKind> unread;
  const std::optional<bool> noAx;
  struct Row {
    const char* name;
    int64_t layer;
    Rect frame;
    std::optional<bool> ax;
    std::optional<WindowKind> kind;
    bool adapted, popover;
    bool shown;
  } rows[] = {
      {"popover", 3, {0, 0, 400, 400}, true, WindowKind::dialog, true, true, false},
      {"119 wide floating", 3, {0, 0, 119, 400}, noAx, unread, false, false, false},
      {"120 x 60 floating outside", 3, {0, 0, 120, 60}, noAx, unread, false, false, true},
      {"floating inside", 3, {200, 200, 120, 60}, noAx, unread, false, false, false},
      {"floating out by 2", 3, {98, 98, 804, 604}, noAx, unread, false, false, false},
      {"floating out by 3", 3, {97, 200, 120, 60}, noAx, unread, false, false, true},
      {"pop-up menu over adapted", 101, {850, 200, 200, 100}, noAx, unread, true, false, true},
      {"pop-up menu over unadapted", 101, {850, 200, 200, 100}, noAx, unread, false, false, false},
      {"pop-up menu away from adapted", 101, {1000, 900, 200, 100}, noAx, unread, true, false, false},
      {"accessible dialog inside", 0, {200, 200, 300, 200}, true, WindowKind::dialog, false, false, true},
      {"accessible tool outside", 0, {1000, 200, 300, 200}, true, WindowKind::tool, false, false, true},
      {"accessible tab-kind window", 0, {1000, 200, 300, 200}, true, WindowKind::tab, false, false, false},
      {"accessible, kind unread", 0, {1000, 200, 300, 200}, true, unread, false, false, false},
      {"accessibility unknown", 0, {850, 200, 300, 200}, noAx, WindowKind::dialog, false, false, false},
      {"not accessible, overlapping", 0, {850, 200, 300, 200}, false, unread, false, false, true},
      {"not accessible, apart", 0, {1000, 900, 300, 200}, false, unread, false, false, false},
      {"other layer", 8, {1000, 200, 300, 200}, false, WindowKind::dialog, false, false, false},
      {"NaN frame", 3, {kClassNan, 0, 400, 400}, noAx, unread, false, false, false},
      {"infinite frame", 3, {0, 0, kClassInf, 400}, noAx, unread, false, false, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(TabPanelRule::shows(r.layer, r.frame, tab, r.ax, r.kind, r.adapted, r.popover), r.shown) << r.name;
  }
  EXPECT_FALSE(TabPanelRule::shows(3, {0, 0, 400, 400}, {kClassNan, 0, 10, 10}, std::nullopt, std::nullopt, false, false));
}

TEST(TabPanelRuleShows, SmallRules) {
  EXPECT_TRUE(TabPanelRule::isPopover("AXPopover", 4, 4));
  EXPECT_FALSE(TabPanelRule::isPopover("AXPopover", 4, 5));
  EXPECT_FALSE(TabPanelRule::isPopover(std::nullopt, 4, 4));
  EXPECT_TRUE(TabPanelRule::isWindow(std::nullopt));
  EXPECT_TRUE(TabPanelRule::isWindow("AXWindow"));
  EXPECT_FALSE(TabPanelRule::isWindow("AXSheet"));

  EXPECT_TRUE(TabPanelRule::isFilePanel(9, {9}, std::nullopt));
  EXPECT_FALSE(TabPanelRule::isFilePanel(8, {9}, std::nullopt));
  EXPECT_TRUE(TabPanelRule::isFilePanel(8, {9}, true));
  EXPECT_FALSE(TabPanelRule::isFilePanel(8, {}, false));

  const std::vector<std::pair<int64_t, bool>> tabs{{5, false}, {6, true}, {5, false}, {7, false}};
  EXPECT_EQ(TabPanelRule::tabWindowIds(tabs), (std::set<int64_t>{5, 7}));

  struct Row {
    int64_t layer;
    Rect frame;
    WindowKind kind;
    bool verdict, floats;
  } rows[] = {
      {0, {0, 0, 120, 60}, WindowKind::dialog, true, true},
      {3, {0, 0, 120, 60}, WindowKind::tool, true, true},
      {3, {0, 0, 120, 60}, WindowKind::tab, true, false},
      {8, {0, 0, 500, 500}, WindowKind::dialog, false, false},
      {101, {0, 0, 500, 500}, WindowKind::dialog, false, false},
      {0, {0, 0, 120, 59.9}, WindowKind::dialog, false, false},
      {0, {0, 0, kClassNan, 500}, WindowKind::dialog, false, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(TabPanelRule::needsVerdict(r.layer, r.frame), r.verdict) << r.layer;
    EXPECT_EQ(TabPanelRule::floats(r.layer, r.frame, r.kind), r.floats) << r.layer;
  }
}
