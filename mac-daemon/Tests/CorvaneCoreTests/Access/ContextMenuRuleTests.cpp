#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "CorvaneCore/Access/ContextMenuRule.h"
#include "../TestInstants.h"

using namespace corvane;
namespace cmr = corvane::ContextMenuRule;
using platform::Point;
using platform::Rect;

namespace {

using RuleRole = std::optional<std::string_view>;
using RuleTouch = ContextMenuTouch<uint64_t>;
constexpr uint64_t ruleAgent = 99;  // the assistant's viewer: not a person

// A person (viewer 4) touched tab 3 of process 812 at 10 s, at (640, 300) on the screen.
RuleTouch ruleTouch() {
  return RuleTouch{.viewer = 4,
                   .tabId = 3,
                   .pid = 812,
                   .x = 0.5,
                   .y = 0.5,
                   .at = test::at(10),
                   .point = Point{640, 300},
                   .gesture = ContextMenuGesture::secondaryClick()};
}

// The menu opened right under the touch.
const ContextMenuPlacement ruleUnderTouch{Rect{640, 300, 200, 400}, "AXGroup", Rect{0, 0, 1000, 800}};

}  // namespace

TEST(ContextMenuRule, RecognisesTopMenusAndTheirKind) {
  struct Case {
    RuleRole role;
    RuleRole parent;
    bool holdsItems;
    bool top;
    std::optional<cmr::Kind> kind;
  } cases[] = {
      {"AXMenu", std::nullopt, false, true, cmr::Kind::native},
      {"AXMenu", "AXGroup", false, true, cmr::Kind::native},
      {"AXMenu", "AXWebArea", true, true, cmr::Kind::native},
      {"AXMenu", "AXMenuBarItem", false, false, std::nullopt},
      {"AXMenu", "AXMenuItem", false, false, std::nullopt},
      {"AXMenu", "AXMenuBar", false, false, std::nullopt},
      {"AXMenuItem", "AXGroup", true, false, std::nullopt},
      {"AXMenuBar", std::nullopt, true, false, std::nullopt},
      {"AXMenuBarItem", "AXMenuBar", true, false, std::nullopt},
      {"AXGroup", "AXMenu", true, false, std::nullopt},
      {"AXGroup", "AXMenuItem", true, false, std::nullopt},
      {"AXGroup", "AXWebArea", true, false, cmr::Kind::page},
      {"AXGroup", "AXWebArea", false, false, std::nullopt},
      {"AXGroup", std::nullopt, true, false, cmr::Kind::page},
      {std::nullopt, "AXWebArea", true, false, std::nullopt},
      {"axmenu", std::nullopt, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.role.value_or("-")) + " under " + std::string(c.parent.value_or("-"));
    EXPECT_EQ(cmr::isTopMenu(c.role, c.parent), c.top) << name;
    EXPECT_EQ(cmr::menuKind(c.role, c.parent, c.holdsItems), c.kind) << name << " items " << c.holdsItems;
  }
  EXPECT_TRUE(cmr::takesSubmenu("AXMenu", true));
  EXPECT_FALSE(cmr::takesSubmenu("AXMenu", false));
  EXPECT_FALSE(cmr::takesSubmenu("AXGroup", true));
  EXPECT_FALSE(cmr::takesSubmenu(std::nullopt, true));
}

TEST(ContextMenuRule, RecipientTestsEveryConditionInOrder) {
  const auto isPerson = [](uint64_t v) { return v != ruleAgent; };
  const auto isCapable = [](uint64_t v) { return v != 7; };  // viewer 7 takes no offers
  const std::vector<ContextMenuHolder<uint64_t>> holders{{812, 2, {4}}, {812, 3, {4, 7, ruleAgent}}, {900, 3, {4}}};
  struct Case {
    const char* name;
    std::optional<RuleTouch> touch;
    int64_t pid = 812;
    std::optional<uint64_t> conductor = 4;
    double now = 11;
    std::vector<ContextMenuHolder<uint64_t>> holders;
    ContextMenuPlacement placement = ruleUnderTouch;
    bool goes;
  };
  auto with = [](auto change) {
    RuleTouch t = ruleTouch();
    change(t);
    return std::optional<RuleTouch>(t);
  };
  const Case cases[] = {
      {.name = "all holds", .touch = ruleTouch(), .holders = holders, .goes = true},
      {.name = "no touch", .touch = std::nullopt, .holders = holders, .goes = false},
      {.name = "another process", .touch = ruleTouch(), .pid = 900, .holders = holders, .goes = false},
      {.name = "same instant", .touch = ruleTouch(), .now = 10, .holders = holders, .goes = true},
      {.name = "exactly 2.0 s", .touch = ruleTouch(), .now = 12, .holders = holders, .goes = true},
      {.name = "2.0001 s", .touch = ruleTouch(), .now = 12.0001, .holders = holders, .goes = false},
      {.name = "recorded after now", .touch = ruleTouch(), .now = 9.999, .holders = holders, .goes = false},
      {.name = "nobody drives", .touch = ruleTouch(), .conductor = std::nullopt, .holders = holders, .goes = false},
      {.name = "the assistant drives", .touch = ruleTouch(), .conductor = ruleAgent, .holders = holders,
       .goes = false},
      {.name = "another person drives", .touch = ruleTouch(), .conductor = 5, .holders = holders, .goes = true},
      {.name = "the assistant's touch", .touch = with([](RuleTouch& t) { t.viewer = ruleAgent; }),
       .holders = holders, .goes = false},
      {.name = "a viewer without offers", .touch = with([](RuleTouch& t) { t.viewer = 7; }), .holders = holders,
       .goes = false},
      {.name = "nobody holds the tab", .touch = ruleTouch(), .holders = {}, .goes = false},
      {.name = "holds another tab only", .touch = ruleTouch(), .holders = {{812, 2, {4}}}, .goes = false},
      {.name = "tab of another process", .touch = ruleTouch(), .holders = {{900, 3, {4}}}, .goes = false},
      {.name = "tab held by others", .touch = ruleTouch(), .holders = {{812, 3, {5, 6}}}, .goes = false},
      {.name = "menu far away", .touch = ruleTouch(), .holders = holders,
       .placement = ContextMenuPlacement{Rect{2000, 2000, 100, 100}, std::nullopt, std::nullopt}, .goes = false},
      {.name = "touch off the screen", .touch = with([](RuleTouch& t) { t.point.reset(); }), .holders = holders,
       .goes = false},
  };
  for (const auto& c : cases) {
    const auto got = cmr::recipient(c.pid, c.touch, c.conductor, isPerson, isCapable, c.holders, c.placement,
                                    test::at(c.now));
    EXPECT_EQ(got.has_value(), c.goes) << c.name;
    if (got) {
      EXPECT_EQ(*got, *c.touch) << c.name;
    }
  }
}

TEST(ContextMenuRule, PlacedNearTheMenuOrInsideAPopUpButton) {
  const Rect menu{100, 100, 200, 300};  // x 100..300, y 100..400
  const ContextMenuPlacement plain{menu, "AXGroup", Rect{0, 0, 50, 50}};
  const ContextMenuPlacement popUp{Rect{2000, 2000, 100, 100}, "AXPopUpButton", Rect{20, 20, 60, 22}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    ContextMenuPlacement placement;
    std::optional<Point> point;
    bool placed;
  } cases[] = {
      {"inside", plain, Point{150, 150}, true},
      {"80 right, level", plain, Point{380, 200}, true},
      {"80.01 right", plain, Point{380.01, 200}, false},
      {"80 left", plain, Point{20, 200}, true},
      {"80 below", plain, Point{200, 480}, true},
      {"diagonal 60/60 (84.9)", plain, Point{360, 460}, false},
      {"diagonal 56/56 (79.2)", plain, Point{356, 456}, true},
      {"no point", plain, std::nullopt, false},
      {"no menu frame", ContextMenuPlacement{std::nullopt, "AXGroup", Rect{0, 0, 50, 50}}, Point{10, 10}, false},
      {"inside a pop-up button far from its menu", popUp, Point{30, 30}, true},
      {"on the pop-up button's left edge", popUp, Point{20, 30}, true},
      {"on the pop-up button's right edge", popUp, Point{80, 30}, false},
      {"pop-up role without its frame", ContextMenuPlacement{menu, "AXPopUpButton", std::nullopt}, Point{150, 150},
       true},
      {"other parent's frame does not count", ContextMenuPlacement{Rect{2000, 2000, 10, 10}, "AXButton",
                                                                  Rect{20, 20, 60, 22}},
       Point{30, 30}, false},
      {"a point that is not a number", plain, Point{nan, 150}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(cmr::placed(c.placement, c.point), c.placed) << c.name;
}

TEST(ContextMenuRule, MenuWindowsVerdicts) {
  using C = cmr::MenuWindows::Case;
  struct Case {
    std::vector<int64_t> ids;
    int attempt;
    cmr::Kind kind;
    cmr::MenuWindows verdict;
  } cases[] = {
      {{}, 0, cmr::Kind::native, cmr::MenuWindows::of(C::wait)},
      {{}, 5, cmr::Kind::native, cmr::MenuWindows::of(C::wait)},
      {{}, 6, cmr::Kind::native, cmr::MenuWindows::of(C::keepInVideo)},
      {{}, 40, cmr::Kind::native, cmr::MenuWindows::of(C::keepInVideo)},
      {{}, 0, cmr::Kind::page, cmr::MenuWindows::of(C::overVideo)},
      {{}, 6, cmr::Kind::page, cmr::MenuWindows::of(C::overVideo)},
      {{41, 42}, 0, cmr::Kind::native, cmr::MenuWindows::hide({41, 42})},
      {{41}, 9, cmr::Kind::native, cmr::MenuWindows::hide({41})},
      {{41}, 9, cmr::Kind::page, cmr::MenuWindows::hide({41})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cmr::menuWindowsVerdict(c.ids, c.attempt, c.kind), c.verdict)
        << c.ids.size() << " ids, attempt " << c.attempt;
  }
  EXPECT_NE(cmr::MenuWindows::hide({1}), cmr::MenuWindows::hide({2}));
}

TEST(ContextMenuRule, MenuWindowsAndPanelsOnThePopUpMenuLayer) {
  const std::vector<ContextMenuWindow> windows{
      {10, 812, 0}, {11, 812, 101}, {12, 900, 101}, {13, 812, 3}, {14, 812, 101}, {15, 812, 102}};
  EXPECT_EQ(cmr::menuWindowIds(windows, 812), (std::vector<int64_t>{11, 14}));
  EXPECT_EQ(cmr::menuWindowIds(windows, 900), (std::vector<int64_t>{12}));
  EXPECT_TRUE(cmr::menuWindowIds(windows, 1).empty());
  EXPECT_TRUE(cmr::menuWindowIds({}, 812).empty());

  const std::unordered_set<int64_t> delivered{812};
  EXPECT_TRUE(cmr::hidesPanel(101, 812, delivered));
  EXPECT_FALSE(cmr::hidesPanel(101, 900, delivered));
  EXPECT_FALSE(cmr::hidesPanel(3, 812, delivered));
  EXPECT_FALSE(cmr::hidesPanel(101, 812, {}));

  EXPECT_TRUE(cmr::survivesTakeover<uint64_t>(4, {4, 5}));
  EXPECT_FALSE(cmr::survivesTakeover<uint64_t>(4, {5}));
  EXPECT_FALSE(cmr::survivesTakeover<uint64_t>(4, {}));
}

TEST(ContextMenuRule, RolesTextAndPassedOverText) {
  using R = std::vector<std::optional<std::string>>;
  const auto none = std::nullopt;
  struct Case {
    R roles;
    std::optional<std::string> text;
  } cases[] = {
      {{}, std::nullopt},
      {{"AXGroup", none, "AXStaticText", "AXGroup"}, "AXGroup\u00D72, AXStaticText\u00D71, sem papel\u00D71"},
      {{none, none}, "sem papel\u00D72"},
      {{none, "AXButton"}, "AXButton\u00D71, sem papel\u00D71"},
      {{"AXStaticText", "AXGroup", "AXStaticText"}, "AXStaticText\u00D72, AXGroup\u00D71"},
  };
  for (const auto& c : cases) EXPECT_EQ(cmr::rolesText(c.roles), c.text) << c.text.value_or("(nil)");
  EXPECT_EQ(cmr::rolesText({none}), "sem papel×1");  // the sign is U+00D7, in the source as well

  EXPECT_EQ(cmr::passedOverText("AXGroup", "AXWebArea", {"AXStaticText", none}, {}),
            "papel AXGroup \u00B7 pai AXWebArea \u00B7 filhos AXStaticText\u00D71, sem papel\u00D71 \u00B7 sem netos");
  EXPECT_EQ(cmr::passedOverText(std::nullopt, std::nullopt, {}, {"AXButton", "AXButton"}),
            "papel sem papel · pai sem papel · sem filhos · netos AXButton×2");
}
