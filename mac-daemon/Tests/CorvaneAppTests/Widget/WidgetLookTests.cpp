#include <gtest/gtest.h>

#include <algorithm>

#include "CorvaneApp/Widget/FloatingWidgetModel.h"
#include "CorvaneApp/Widget/WidgetLook.h"

using namespace corvane;

namespace widgetlooktest {

std::vector<std::string> apps(int n) {
  const char* names[] = {"Safari", "Mail", "Notes", "Music", "Maps", "Photos"};
  return {names, names + n};
}

TEST(WidgetLook, SizesFollowTheNotch) {
  struct Case {
    double notchWidth, inset;
    double folded, foldedHeight, gap, card, gradient;
  };
  const Case cases[] = {
      {0, 0, 200, 30, 12, 176, 90},
      {200, 32, 344, 32, 200, 320, 96},
      {180, 32, 324, 32, 180, 300, 96},
      {30, 24, 174, 24, 30, 164, 72},  // a narrow notch: the card keeps its least width
  };
  for (const auto& c : cases) {
    FloatingWidgetModel m(nullptr);
    m.notchWidth = c.notchWidth;
    m.topInset = c.inset;
    const auto look = WidgetLook::of(m);
    EXPECT_EQ(look.foldedWidth, c.folded) << c.notchWidth;
    EXPECT_EQ(look.foldedHeight, c.foldedHeight) << c.notchWidth;
    EXPECT_EQ(look.stripGap, c.gap) << c.notchWidth;
    EXPECT_EQ(look.cardWidth, c.card) << c.notchWidth;
    EXPECT_EQ(look.gradientHeight, c.gradient) << c.notchWidth;  // folded: only its top third shows
    EXPECT_EQ(look.expandedHeight, 188 + c.inset) << c.notchWidth;
  }
}

TEST(WidgetLook, TheAppsMirroredByADeviceMakeTheWordTheGridAndTheStrip) {
  struct Case {
    int apps;
    std::string word;
    std::vector<std::string> labels;  // the grid's tiles in order
    double gridHeight, expanded;
    size_t stripIcons;
  };
  const Case cases[] = {
      {0, "0 apps", {}, 50, 188 + 32, 0},
      {1, "1 app", {"Safari"}, 50, 188 + 32, 1},
      {2, "2 apps", {"Safari", "Mail"}, 50, 188 + 32, 2},
      {4, "4 apps", {"Safari", "Mail", "Notes", "Music"}, 114, 252 + 32, 3},
      {6, "6 apps", {"Safari", "Mail", "Notes", "+3"}, 114, 252 + 32, 3},
  };
  for (const auto& c : cases) {
    FloatingWidgetModel m(nullptr);
    m.notchWidth = 180;
    m.topInset = 32;
    m.summary = MirrorSummary{apps(c.apps), c.apps};
    m.isOpen = true;
    m.setPinned(true);
    const auto look = WidgetLook::of(m);
    EXPECT_FALSE(look.rodaziOnTop);
    EXPECT_EQ(look.compactWord, c.word);
    EXPECT_EQ(look.block, WidgetLook::Block::grid);
    std::vector<std::string> labels;
    for (const auto& t : look.gridTiles) labels.push_back(t.label());
    EXPECT_EQ(labels, c.labels) << c.apps;
    EXPECT_EQ(look.gridHeight, c.gridHeight) << c.apps;
    EXPECT_EQ(look.expandedHeight, c.expanded) << c.apps;
    EXPECT_EQ(look.gradientHeight, c.expanded) << c.apps;  // expanded: the card's full height
    EXPECT_EQ(look.stripApps.size(), c.stripIcons) << c.apps;
    ASSERT_EQ(look.buttons.size(), 1u);
    EXPECT_EQ(look.buttons[0], (WidgetLook::Button{"Bring back", WidgetLook::Action::bringBack, false, false, {}}));
  }
}

TEST(WidgetLook, TilesTakeTwoColumnsAndPopOneAfterAnother) {
  FloatingWidgetModel m(nullptr);
  m.summary = MirrorSummary{apps(6), 6};
  m.isOpen = true;
  const auto look = WidgetLook::of(m);
  ASSERT_EQ(look.gridTiles.size(), 4u);
  const auto& last = look.gridTiles[3];
  EXPECT_FALSE(last.app);
  EXPECT_EQ(last.overflow, 3);
  EXPECT_EQ(last.x, 64);
  EXPECT_EQ(last.y, 64);
  EXPECT_EQ(look.gridTiles[1].x, 64);
  EXPECT_EQ(look.gridTiles[2].y, 64);
  EXPECT_DOUBLE_EQ(look.gridTiles[0].popDelaySeconds(), 0.1);
  EXPECT_DOUBLE_EQ(last.popDelaySeconds(), 0.31);
  // Folded and open: the strip shows, the card is there but invisible.
  EXPECT_EQ(look.stripOpacity, 1);
  EXPECT_EQ(look.cardOpacity, 0);

  // Closed: no tiles, though the grid keeps the summary's size, and neither part shows.
  m.isOpen = false;
  const auto closed = WidgetLook::of(m);
  EXPECT_TRUE(closed.gridTiles.empty());
  EXPECT_EQ(closed.gridHeight, 114);
  EXPECT_EQ(closed.stripOpacity, 0);
  EXPECT_EQ(closed.cardOpacity, 0);
}

TEST(WidgetLook, TheAssistantsStatesWinInOrder) {
  FloatingWidgetModel m(nullptr);
  m.topInset = 32;
  m.notchWidth = 180;
  m.summary = MirrorSummary{apps(3), 3};
  m.isOpen = true;
  m.agentHeldApps = {"Mail"};
  auto held = WidgetLook::of(m);
  EXPECT_TRUE(held.rodaziOnTop);
  EXPECT_EQ(held.compactWord, "Held");
  EXPECT_EQ(held.stripApps, (std::vector<std::string>{"Safari", "Mail"}));  // two beside the mark
  ASSERT_EQ(held.buttons.size(), 1u);
  EXPECT_EQ(held.buttons[0].title, "Take over");
  EXPECT_TRUE(held.buttons[0].prominent);
  EXPECT_FALSE(held.buttons[0].hint);

  // In control while holding apps: the in-control rules win.
  m.agentInControl = true;
  auto inControl = WidgetLook::of(m);
  EXPECT_EQ(inControl.compactWord, "Rodazi");
  EXPECT_EQ(inControl.title, "Rodazi is in control");
  EXPECT_EQ(inControl.buttons[0].action, WidgetLook::Action::takeOver);

  // Waiting: the waiting block whatever the apps, four tiles' height.
  m.summary = MirrorSummary{apps(1), 1};
  m.agentWaiting = true;
  auto waiting = WidgetLook::of(m);
  EXPECT_EQ(waiting.compactWord, "Paused");
  EXPECT_EQ(waiting.block, WidgetLook::Block::waiting);
  EXPECT_TRUE(waiting.gridTiles.empty());
  EXPECT_EQ(waiting.expandedHeight, 252 + 32);
  ASSERT_EQ(waiting.buttons.size(), 2u);
  EXPECT_EQ(waiting.buttons[0], (WidgetLook::Button{"Continue now", WidgetLook::Action::continueNow, true, true,
                                                    "Rodazi goes on at once, without waiting"}));
  EXPECT_EQ(waiting.buttons[1], (WidgetLook::Button{"Dismiss Rodazi", WidgetLook::Action::takeOver, false, true,
                                                    "Stops Rodazi and gives the Mac back to you"}));
}

TEST(WidgetLook, TilesPopInAfterTheirDelayAndVanishAtOnce) {
  // Before its delay a tile is small and clear; on the bouncy pop spring it passes its full size.
  EXPECT_EQ(TileMotion::entering(0.15, 0.17), (TileMotion::Frame{0.3, 0, false}));
  double largest = 0;
  for (double t = 0.17; t < 1; t += 0.01) largest = std::max(largest, TileMotion::entering(t, 0.17).scale);
  EXPECT_GT(largest, 1.0);
  EXPECT_EQ(TileMotion::entering(3, 0.17), (TileMotion::Frame{1, 1, true}));
  // Leaving starts at once from its full size and ends small and clear.
  EXPECT_EQ(TileMotion::leaving(0), (TileMotion::Frame{1, 1, false}));
  const auto halfway = TileMotion::leaving(0.1);
  EXPECT_LT(halfway.opacity, 1);
  EXPECT_GT(halfway.scale, 0.6);
  EXPECT_EQ(TileMotion::leaving(2), (TileMotion::Frame{0.6, 0, true}));
}

TEST(OpacityFade, FollowsItsTargetOnTheChangesSpringAfterItsDelayAndTurnsWithoutAJump) {
  // Shown 0.1 s after an opening change made at 10 s, on the open spring.
  OpacityFade fade(0);
  fade.follow(1, WidgetAnimation{WidgetMotion::open, 0.1, 10}, 10);
  EXPECT_EQ(fade.value(10.05), 0);
  EXPECT_TRUE(fade.moving(10.05));
  const double early = fade.value(10.2), later = fade.value(10.35);
  EXPECT_GT(early, 0);
  EXPECT_GT(later, early);
  EXPECT_LE(fade.value(10.5), 1);  // the spring's overshoot is cut at full opacity
  EXPECT_EQ(fade.value(12), 1);
  EXPECT_FALSE(fade.moving(12));

  // Hidden half-way through: it turns back from where it was, with no jump.
  OpacityFade turning(0);
  turning.follow(1, WidgetAnimation{WidgetMotion::morph, 0, 0}, 0);
  const double at = turning.value(0.1);
  turning.follow(0, WidgetAnimation{WidgetMotion::close, 0, 0.1}, 0.1);
  EXPECT_NEAR(turning.value(0.1), at, 1e-9);
  EXPECT_NEAR(turning.value(0.1 + 1e-3), at, 0.02);
  EXPECT_EQ(turning.value(3), 0);

  // A change seen later than it was made is timed from when it was made; none jumps.
  OpacityFade late(0);
  late.follow(1, WidgetAnimation{WidgetMotion::open, 0.1, 5}, 5.08);
  EXPECT_EQ(late.value(5.09), 0);
  EXPECT_GT(late.value(5.2), 0);
  OpacityFade jump(1);
  jump.follow(0, std::nullopt, 1);
  EXPECT_EQ(jump.value(1), 0);
  EXPECT_FALSE(jump.moving(1));
  // The same target again changes nothing under way.
  late.follow(1, WidgetAnimation{WidgetMotion::close, 0, 5.2}, 5.2);
  EXPECT_GT(late.value(5.21), 0);
}

TEST(NumericRoll, DigitsRollWhereOnlyTheyChangedAndTheRestCrossFades) {
  using Run = NumericRoll::Run;
  struct Case {
    const char* from;
    const char* to;
    std::vector<Run> runs;
    bool up;
  };
  const Case cases[] = {
      {"2 apps", "3 apps", {{"2", "3", true}, {" apps", " apps", false}}, true},
      {"12 apps", "13 apps", {{"1", "1", false}, {"2", "3", true}, {" apps", " apps", false}}, true},
      {"9 apps", "10 apps", {{"9", "10", true}, {" apps", " apps", false}}, true},
      {"3 apps", "2 apps", {{"3", "2", true}, {" apps", " apps", false}}, false},
      {"1 app", "2 apps", {{"1", "2", true}, {" app", " apps", false}}, true},
      {"+2", "+3", {{"+", "+", false}, {"2", "3", true}}, true},
      {"2 apps", "Rodazi", {{"2 apps", "Rodazi", false}}, true},
      {"Rodazi", "Held", {{"Rodazi", "Held", false}}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumericRoll::runs(c.from, c.to), c.runs) << c.from << " -> " << c.to;
    EXPECT_EQ(NumericRoll::countsUp(c.from, c.to), c.up) << c.from << " -> " << c.to;
  }
  // Its progress follows its spring after its delay, and it is done once at rest.
  NumericRoll roll{"2 apps", "3 apps", 1, 0.1, WidgetMotion::morph};
  EXPECT_EQ(roll.progress(1.05), 0);
  EXPECT_FALSE(roll.done(1.05));
  EXPECT_GT(roll.progress(1.3), 0);
  EXPECT_TRUE(roll.done(4));
  EXPECT_EQ(roll.progress(4), 1);
}

}  // namespace widgetlooktest
