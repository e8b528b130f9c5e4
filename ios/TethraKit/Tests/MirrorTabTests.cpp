#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <cmath>
#include <limits>
#include <unordered_set>

#include "CorvaneCore/Records/TabInfo.h"
#include "TethraKit/Tabs/MirrorTab.h"

using namespace tethra;

namespace {
std::optional<MirrorTab> mirrorTabRead(std::string_view text) {
  return MirrorTab::fromJson(boost::json::parse(text).as_object());
}
}  // namespace

TEST(MirrorTab, ListDropsRecordsWithoutIntegerIdOrTextAppKeepingOrder) {
  auto items = boost::json::parse(
      R"([{"id":3,"app":"A"},{"app":"NoId"},{"id":"4","app":"TextId"},{"id":5},{"id":1.5,"app":"Frac"},
          {"id":true,"app":"Flag"},{"id":6,"app":"B"},{"id":0,"app":"Zuro"}])");
  auto tabs = MirrorTab::list(&items);
  ASSERT_EQ(tabs.size(), 3u);
  EXPECT_EQ(tabs[0].app, "A");
  EXPECT_EQ(tabs[1].id, 6);
  EXPECT_TRUE(tabs[2].isDisplay());
  // A record that does not read as a tab is skipped; an element that is no
  // record at all makes the whole list read as empty.
  auto withNumber = boost::json::parse(R"([{"id":3,"app":"A"},7,{"id":6,"app":"B"}])");
  EXPECT_TRUE(MirrorTab::list(&withNumber).empty());
  auto withText = boost::json::parse(R"([{"id":3,"app":"A"},"tab"])");
  EXPECT_TRUE(MirrorTab::list(&withText).empty());
  boost::json::value notArray = boost::json::object{};
  EXPECT_TRUE(MirrorTab::list(&notArray).empty());
  EXPECT_TRUE(MirrorTab::list(nullptr).empty());
}

TEST(MirrorTab, MinimalRecordTakesTheDefaults) {
  auto t = mirrorTabRead(R"({"id":9,"app":"Notes"})");
  ASSERT_TRUE(t);
  MirrorTab expected;
  expected.id = 9;
  expected.app = "Notes";
  EXPECT_EQ(*t, expected);
  EXPECT_EQ(t->scale, 2);
  EXPECT_FALSE(t->zoomSteps || t->controller || t->bundleId || t->closeAt || t->scaleWidths || t->owner);
  EXPECT_FALSE(t->isPrompt);
  EXPECT_FALSE(t->isForeign());
}

TEST(MirrorTab, KeysOfTheWrongTypeOrNotFiniteCountAsMissing) {
  auto t = mirrorTabRead(
      R"({"id":9,"app":"X","title":5,"width":"10","height":2.5,"windowId":null,"scale":"3","zoom":1e400,
          "minWidth":"300","controller":1,"bundleId":"","kind":"sheet","prompt":true,"basePid":"7",
          "closeAt":{"x":1.2,"y":0.5},"scaleWidths":[100,"200"]})");
  ASSERT_TRUE(t);
  // true and false are no numbers either.
  auto flags = mirrorTabRead(R"({"id":9,"app":"X","width":true,"windowId":true,"scale":false,"scaleWidths":[true]})");
  ASSERT_TRUE(flags);
  EXPECT_EQ(flags->width, 0);
  EXPECT_EQ(flags->windowId, 0);
  EXPECT_EQ(flags->scale, 2);
  EXPECT_FALSE(flags->scaleWidths);
  EXPECT_EQ(t->title, "");
  EXPECT_EQ(t->width, 0);
  EXPECT_EQ(t->height, 0);
  EXPECT_EQ(t->windowId, 0);
  EXPECT_EQ(t->scale, 2);
  EXPECT_FALSE(t->zoomSteps);
  EXPECT_FALSE(t->minWidth);
  EXPECT_FALSE(t->controller);
  EXPECT_FALSE(t->bundleId);  // an empty bundle identifier is none
  EXPECT_FALSE(t->promptKind);
  EXPECT_FALSE(t->isFloatingPrompt());
  EXPECT_FALSE(t->basePid);
  EXPECT_FALSE(t->closeAt);
  EXPECT_FALSE(t->scaleWidths);
}

TEST(MirrorTab, ControllerAndPromptRules) {
  struct Case {
    const char* json;
    bool rodazi;
    bool floating;
    std::optional<std::string> controller;
  } cases[] = {
      {R"({"id":1,"app":"a","controller":""})", false, false, std::string()},
      {R"({"id":1,"app":"a","controller":"rodazi"})", true, false, std::string("rodazi")},
      {R"({"id":1,"app":"a","controller":"Rodazi"})", false, false, std::string("Rodazi")},
      {R"({"id":1,"app":"a","prompt":true,"kind":"dialog"})", false, true, std::nullopt},
      {R"({"id":1,"app":"a","prompt":true,"kind":"tool"})", false, true, std::nullopt},
      {R"({"id":1,"app":"a","prompt":true,"kind":"system"})", false, false, std::nullopt},
      {R"({"id":1,"app":"a","prompt":true})", false, false, std::nullopt},
      {R"({"id":1,"app":"a","kind":"dialog"})", false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto t = mirrorTabRead(c.json);
    ASSERT_TRUE(t) << c.json;
    EXPECT_EQ(t->isControlledByRodazi(), c.rodazi) << c.json;
    EXPECT_EQ(t->isFloatingPrompt(), c.floating) << c.json;
    EXPECT_EQ(t->controller, c.controller) << c.json;
  }
  // "pid" is read on any tab, prompt or not; "kind" is read even without "prompt".
  auto plain = mirrorTabRead(R"({"id":1,"app":"a","pid":412,"kind":"tool"})");
  EXPECT_EQ(plain->pid, 412);
  EXPECT_EQ(plain->promptKind, PromptKind::tool);
}

TEST(MirrorTab, CloseAtNeedsBothCoordinatesAsNumbersFromZeroToOne) {
  struct Case {
    const char* json;
    std::optional<FloatingLayout::Point> point;
  } cases[] = {
      {R"({"x":0,"y":1})", FloatingLayout::Point{0, 1}},
      {R"({"x":0.25,"y":0.75})", FloatingLayout::Point{0.25, 0.75}},
      {R"({"x":1.2,"y":0.5})", std::nullopt},
      {R"({"x":"0.5","y":0.5})", std::nullopt},
      {R"({"x":-0.01,"y":0.5})", std::nullopt},
      {R"({"x":0.5})", std::nullopt},
      {R"({"x":true,"y":0.5})", std::nullopt},
      {R"([0.5,0.5])", std::nullopt},
      {R"(0.5)", std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = boost::json::parse(c.json);
    EXPECT_EQ(FloatingLayout::closeAt(&v), c.point) << c.json;
  }
  EXPECT_FALSE(FloatingLayout::closeAt(nullptr));
  boost::json::value nan = boost::json::object{{"x", std::nan("")}, {"y", 0.5}};
  EXPECT_FALSE(FloatingLayout::closeAt(&nan));
}

TEST(MirrorTab, EveryRecordTheHostWritesReadsBackWithTheSameFields) {
  using corvane::TabInfo;
  std::vector<TabInfo> infos;
  TabInfo display;
  display.id = 0;
  display.app = "Zuro";
  display.width = 1920;
  display.height = 1080;
  infos.push_back(display);
  TabInfo window;
  window.id = 12;
  window.app = "Safari";
  window.title = "Start · página";
  window.width = 1280;
  window.height = 800;
  window.windowId = 4411;
  window.adapted = true;
  window.scale = 7;
  window.zoom = -3;
  window.minWidth = 500;
  window.bundleId = "com.example.browser";
  window.pid = 301;
  window.scaleWidths = std::vector<int64_t>{1920, 960, 640, 480, 400, 400, 400, 400, 400, 400};
  infos.push_back(window);
  infos.push_back(window.controlledBy("rodazi"));
  TabInfo onTheMonitor = window;
  onTheMonitor.virtualUnavailable = true;
  infos.push_back(onTheMonitor);
  TabInfo prompt;
  prompt.id = 40;
  prompt.app = "Finder";
  prompt.title = "Save";
  prompt.windowId = 88;
  prompt.fixed = true;
  prompt.fixedWidth = true;
  prompt.prompt = true;
  prompt.promptKind = TabInfo::PromptKind::dialog;
  prompt.basePid = 77;
  prompt.isAbout = true;
  prompt.closeAt = TabInfo::Point{0.05, 0.02};
  infos.push_back(prompt);
  for (auto kind : {TabInfo::PromptKind::system, TabInfo::PromptKind::tool}) {
    prompt.promptKind = kind;
    infos.push_back(prompt);
  }

  for (const auto& info : infos) {
    std::string written;
    ASSERT_TRUE(info.write(written));
    for (const auto& text : {written, boost::json::serialize(info.json())}) {
      auto t = mirrorTabRead(text);
      ASSERT_TRUE(t) << text;
      EXPECT_EQ(t->id, info.id);
      EXPECT_EQ(t->app, info.app);
      EXPECT_EQ(t->title, info.title);
      EXPECT_EQ(t->width, info.width);
      EXPECT_EQ(t->height, info.height);
      EXPECT_EQ(t->windowId, info.windowId);
      EXPECT_EQ(t->adapted, info.adapted);
      EXPECT_EQ(t->fixed, info.fixed);
      EXPECT_EQ(t->minWidth, info.minWidth);
      EXPECT_EQ(t->fixedWidth, info.fixedWidth);
      EXPECT_EQ(t->virtualUnavailable, info.virtualUnavailable);
      EXPECT_EQ(t->scale, info.scale);
      EXPECT_EQ(t->zoomSteps, info.zoom);
      EXPECT_EQ(t->controller, info.controller);
      EXPECT_EQ(t->bundleId, info.bundleId);
      EXPECT_EQ(t->isPrompt, info.prompt);
      EXPECT_EQ(t->pid, info.pid);
      ASSERT_EQ(t->promptKind.has_value(), info.promptKind.has_value());
      if (t->promptKind) EXPECT_EQ(rawValue(*t->promptKind), TabInfo::rawValue(*info.promptKind));
      EXPECT_EQ(t->basePid, info.basePid);
      EXPECT_EQ(t->isAbout, info.isAbout);
      ASSERT_EQ(t->closeAt.has_value(), info.closeAt.has_value());
      if (t->closeAt) EXPECT_EQ(*t->closeAt, (FloatingLayout::Point{info.closeAt->x, info.closeAt->y}));
      EXPECT_EQ(t->scaleWidths, info.scaleWidths);
      EXPECT_FALSE(t->owner);
    }
  }
}

TEST(MirrorTab, WindowWidths) {
  const int64_t expected[] = {1920, 960, 640, 480, 384, 300, 274, 240, 213, 192};
  for (int64_t s = 1; s <= 10; ++s) EXPECT_EQ(MirrorTab::windowWidth(1920, s), expected[s - 1]) << s;
  EXPECT_EQ(MirrorTab::windowWidth(1920, 0), 1920);
  EXPECT_EQ(MirrorTab::windowWidth(1920, -3), 1920);
  EXPECT_EQ(MirrorTab::windowWidth(2000, 6), 313);
  EXPECT_EQ(MirrorTab::windowWidth(5, 2), 3);  // 2.5 rounds away from zero
}

TEST(MirrorTab, OfferedScales) {
  using V = std::vector<int64_t>;
  const V all{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const V landed{1200, 600, 400, 400, 400, 400, 400, 400, 400, 400};
  struct Case {
    std::optional<int64_t> base;
    bool desktop;
    std::optional<int64_t> minWidth;
    bool fixedWidth;
    int64_t current;
    std::optional<V> landed;
    V offered;
  } cases[] = {
      {std::nullopt, false, 404, true, 8, landed, {1, 2, 3, 4}},
      {2000, true, 404, true, 8, landed, {1, 2, 3, 4}},
      {2000, false, 404, true, 8, landed, {8}},
      {2000, false, 404, false, 2, landed, {1, 2, 3}},
      {2000, false, 404, false, 5, landed, {1, 2, 5}},
      {2000, false, std::nullopt, false, 2, std::nullopt, all},
      {2000, false, 404, false, 2, std::nullopt, {1, 2, 3, 4, 5}},
      {2000, false, 405, false, 2, std::nullopt, {1, 2, 3, 4}},
      {2000, false, 405, false, 8, std::nullopt, {1, 2, 3, 4, 8}},
      {2000, false, 404, false, 2, V{1200, 600, 400, 400, 400, 400, 400, 400, 400}, {1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MirrorTab::offeredScales(c.base, c.desktop, c.minWidth, c.fixedWidth, c.current, c.landed), c.offered)
        << c.base.value_or(-1) << " " << c.desktop << " " << c.minWidth.value_or(-1) << " " << c.current;
  }
  EXPECT_EQ(MirrorTab::distinctScales({500, 500, 300, 300, 300, 200, 200, 200, 100, 100}, 7), (V{1, 3, 7, 9}));
}

TEST(MirrorTab, LabelsAndSentScales) {
  const std::vector<int64_t> among{1, 2, 5};
  EXPECT_EQ(MirrorTab::scaleLabel(5, among), "3x");
  EXPECT_EQ(MirrorTab::scaleLabel(1, among), "1x");
  EXPECT_EQ(MirrorTab::scaleLabel(7, among), "7x");
  EXPECT_EQ(MirrorTab::sentScale(7, false), 4);
  EXPECT_EQ(MirrorTab::sentScale(3, false), 3);
  EXPECT_EQ(MirrorTab::sentScale(7, true), 7);
}

TEST(TabIdentity, KeysOwnersAndChipSelection) {
  TabKey bare{std::nullopt, 5};
  TabKey owned{std::string("6F1C-AAAA"), 5};
  EXPECT_NE(bare, owned);
  EXPECT_EQ(owned, (TabKey{std::string("6F1C-AAAA"), 5}));
  EXPECT_NE(owned, (TabKey{std::string("6F1C-AAAA"), 6}));
  EXPECT_NE((TabOwner{"6F1C", "iPad"}), (TabOwner{"6F1C", "iPhone"}));
  std::unordered_set<TabKey> keys{bare, owned, TabKey{std::string("6F1C-AAAA"), 5}};
  EXPECT_EQ(keys.size(), 2u);
  EXPECT_EQ(std::hash<TabKey>{}(owned), std::hash<TabKey>{}(TabKey{std::string("6F1C-AAAA"), 5}));

  MirrorTab a;
  a.id = 3;
  a.app = "A";
  a.windowId = 5;
  MirrorTab foreign = a.owned(TabOwner{"6F1C-AAAA", "Studio"});
  EXPECT_TRUE(foreign.isForeign());
  EXPECT_NE(foreign, a);
  EXPECT_EQ(foreign.id, a.id);
  EXPECT_EQ(foreign.chipKey(), owned);
  EXPECT_EQ(a.chipKey(), bare);
  MirrorTab other = a;
  other.windowId = 9;
  std::vector<MirrorTab> tabs{other, a, foreign};
  EXPECT_EQ(TabCarouselMath::selectedIndex(tabs, owned), 2u);
  EXPECT_EQ(TabCarouselMath::selectedIndex(tabs, bare), 1u);
  EXPECT_EQ(TabCarouselMath::selectedIndex(tabs, TabKey{std::nullopt, 77}), 0u);
  EXPECT_EQ(TabCarouselMath::selectedIndex({}, bare), 0u);
}
