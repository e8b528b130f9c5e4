#include <gtest/gtest.h>

#include "CorvaneCore/Policies/DockOrder.h"
#include "CorvaneCore/Policies/MirrorSummary.h"

using namespace corvane;

namespace {
TabInfo mirroredTab(int64_t windowId, std::string app) {
  TabInfo t;
  t.id = windowId + 100;
  t.windowId = windowId;
  t.app = std::move(app);
  return t;
}
}  // namespace

TEST(MirrorSummary, FromTabs) {
  auto s = MirrorSummary::from({mirroredTab(0, "Zuro"), mirroredTab(11, "Notes"), mirroredTab(12, "Notes"),
                                mirroredTab(13, ""), mirroredTab(14, "Mail"), mirroredTab(15, "Notes")});
  EXPECT_EQ(s.apps, (std::vector<std::string>{"Notes", "Mail"}));
  EXPECT_EQ(s.windows, 5);  // a window of an unnamed app still counts
  EXPECT_FALSE(s.isEmpty());
  EXPECT_TRUE(MirrorSummary::from({mirroredTab(0, "Zuro")}).isEmpty());
  EXPECT_EQ(MirrorSummary::from({}), MirrorSummary::none);
}

TEST(MirrorSummary, TitleCountsAppsNotWindows) {
  auto one = MirrorSummary::from({mirroredTab(1, "Notes"), mirroredTab(2, "Notes"), mirroredTab(3, "Notes")});
  EXPECT_EQ(one.windows, 3);
  EXPECT_EQ(one.title(std::nullopt), "1 opened app on your device");
  MirrorSummary two{{"Notes", "Mail"}, 2};
  EXPECT_EQ(two.title(std::nullopt), "2 opened apps on your device");
  EXPECT_EQ(two.title(std::string_view("   ")), "2 opened apps on your device");
  EXPECT_EQ(two.title(std::string_view(" \n Ana’s iPad\t")), "2 opened apps on Ana’s iPad");
  EXPECT_EQ(MirrorSummary::none.title(std::string_view("Pad")), "0 opened apps on Pad");
}

TEST(MirrorSummary, TilesAndRows) {
  auto summary = [](int apps) {
    MirrorSummary s;
    for (int i = 0; i < apps; ++i) s.apps.push_back("App" + std::to_string(i));
    s.windows = apps;
    return s;
  };
  struct Case {
    int apps;
    int64_t limit;
    std::size_t shown;
    int64_t overflow, count;
  } cases[] = {
      {0, 4, 0, 0, 0}, {3, 4, 3, 0, 3}, {4, 4, 4, 0, 4}, {5, 4, 3, 2, 4}, {6, 4, 3, 3, 4},
      {2, 1, 0, 2, 1}, {2, 0, 0, 2, 1},  // a limit below 1 counts as 1
  };
  for (const auto& c : cases) {
    auto t = summary(c.apps).tiles(c.limit);
    EXPECT_EQ(t.shown.size(), c.shown) << c.apps << "/" << c.limit;
    EXPECT_EQ(t.overflow, c.overflow) << c.apps << "/" << c.limit;
    EXPECT_EQ(t.count(), c.count) << c.apps << "/" << c.limit;
  }
  EXPECT_EQ(summary(6).tiles(4).shown, (std::vector<std::string>{"App0", "App1", "App2"}));
  EXPECT_EQ(MirrorSummary::Tiles::none.count(), 0);

  struct RowCase {
    int64_t tiles, columns, rows;
  } rows[] = {{0, 4, 1}, {1, 4, 1}, {4, 4, 1}, {5, 4, 2}, {8, 4, 2}, {9, 4, 3}, {3, 0, 3}};
  for (const auto& r : rows) EXPECT_EQ(MirrorSummary::rows(r.tiles, r.columns), r.rows) << r.tiles << "/" << r.columns;
}

TEST(MenuBarState, StatesAndBadge) {
  const MirrorSummary mirroring{{"Notes"}, 1};
  struct Case {
    const char* name;
    MirrorSummary summary;
    bool agent;
    int64_t devices;
    MenuBarState state;
    std::optional<std::string> badge;
  } cases[] = {
      {"assistant without devices", MirrorSummary::none, true, 0, MenuBarState::streaming(), std::nullopt},
      {"nobody", mirroring, false, 0, MenuBarState::free(), std::nullopt},
      {"negative count", MirrorSummary::none, false, -1, MenuBarState::free(), std::nullopt},
      {"mirroring", mirroring, false, 3, MenuBarState::streaming(), std::nullopt},
      {"one device", MirrorSummary::none, false, 1, MenuBarState::open(1), std::nullopt},
      {"two devices", MirrorSummary::none, false, 2, MenuBarState::open(2), std::string("2")},
      {"three devices", MirrorSummary::none, false, 3, MenuBarState::open(3), std::string("3")},
  };
  for (const auto& c : cases) {
    auto s = MenuBarState::of(c.summary, c.agent, c.devices);
    EXPECT_EQ(s, c.state) << c.name;
    EXPECT_EQ(s.badge(), c.badge) << c.name;
  }
  EXPECT_NE(MenuBarState::open(1), MenuBarState::open(2));
  EXPECT_EQ(MenuBarState::free(), (MenuBarState{MenuBarState::Case::free, 5}));  // a count only matters for open
}

TEST(GlassSharpening, OverridesOnlyReportedBlurKeys) {
  using Map = std::map<std::string, double>;
  EXPECT_EQ(GlassSharpening::overrides({"inputBlurFillBlurRadius", "inputAmount", "inputBlurRadius"}),
            (Map{{"inputBlurRadius", 0.0}, {"inputBlurFillBlurRadius", 0.0}}));
  EXPECT_EQ(GlassSharpening::overrides({"inputblurradius", "inputAmount"}), Map{});
  EXPECT_EQ(GlassSharpening::overrides({}), Map{});
  EXPECT_EQ(GlassSharpening::filterName, "glassBackground");
}

TEST(DeskPush, Rules) {
  using S = std::optional<std::string>;
  EXPECT_TRUE(DeskPush::needs(std::nullopt, S("a")));
  EXPECT_TRUE(DeskPush::needs(S("a"), std::nullopt));
  EXPECT_FALSE(DeskPush::needs(S("a"), S("a")));
  EXPECT_TRUE(DeskPush::needs(S("a"), S("b")));
  EXPECT_TRUE(DeskPush::requestIsCurrent(5, std::nullopt));
  EXPECT_TRUE(DeskPush::requestIsCurrent(5, 5));
  EXPECT_FALSE(DeskPush::requestIsCurrent(5, 6));
  EXPECT_TRUE(DeskPush::isLatest(7, 7));
  EXPECT_FALSE(DeskPush::isLatest(6, 7));
}
