#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>

#include "CorvaneCore/Access/ContextMenuLife.h"
#include "../TestInstants.h"

using namespace corvane;

namespace {

using MenuLife = ContextMenuLife<uint64_t>;
using MenuPhase = MenuLife::Phase;
constexpr uint64_t lifeOwner = 4;
constexpr uint64_t lifeOther = 5;

const HostClock::time_point lifeDelivery = test::at(20);

MenuLife lifeIn(MenuPhase phase, bool orphaned = false) {
  return MenuLife(lifeOwner, phase, phase == MenuPhase::reading ? std::nullopt : std::optional(lifeDelivery), orphaned);
}

}  // namespace

TEST(ContextMenuLife, TransitionTable) {
  enum class Step { deliver, pickOwner, pickOther, cancelOwner, cancelOther, confirm };
  struct Case {
    const char* name;
    MenuLife from;
    Step step;
    std::optional<MenuLife> to;
  } cases[] = {
      {"deliver a reading life", MenuLife(lifeOwner), Step::deliver, lifeIn(MenuPhase::delivered)},
      {"deliver twice", lifeIn(MenuPhase::delivered), Step::deliver, std::nullopt},
      {"deliver while cancelling", lifeIn(MenuPhase::cancelling), Step::deliver, std::nullopt},
      {"deliver while ending", lifeIn(MenuPhase::ending), Step::deliver, std::nullopt},
      {"deliver an orphan", lifeIn(MenuPhase::reading, true), Step::deliver, std::nullopt},
      {"pick while reading", MenuLife(lifeOwner), Step::pickOwner, std::nullopt},
      {"pick delivered", lifeIn(MenuPhase::delivered), Step::pickOwner, lifeIn(MenuPhase::ending)},
      {"pick within the cancel grace", lifeIn(MenuPhase::cancelling), Step::pickOwner, lifeIn(MenuPhase::ending)},
      {"pick while ending", lifeIn(MenuPhase::ending), Step::pickOwner, std::nullopt},
      {"pick by another viewer, reading", MenuLife(lifeOwner), Step::pickOther, std::nullopt},
      {"pick by another viewer, delivered", lifeIn(MenuPhase::delivered), Step::pickOther, std::nullopt},
      {"pick by another viewer, cancelling", lifeIn(MenuPhase::cancelling), Step::pickOther, std::nullopt},
      {"cancel while reading", MenuLife(lifeOwner), Step::cancelOwner, std::nullopt},
      {"cancel delivered", lifeIn(MenuPhase::delivered), Step::cancelOwner, lifeIn(MenuPhase::cancelling)},
      {"cancel twice", lifeIn(MenuPhase::cancelling), Step::cancelOwner, std::nullopt},
      {"cancel while ending", lifeIn(MenuPhase::ending), Step::cancelOwner, std::nullopt},
      {"cancel by another viewer", lifeIn(MenuPhase::delivered), Step::cancelOther, std::nullopt},
      {"confirm a cancel", lifeIn(MenuPhase::cancelling), Step::confirm, lifeIn(MenuPhase::ending)},
      {"confirm while reading", MenuLife(lifeOwner), Step::confirm, std::nullopt},
      {"confirm while delivered", lifeIn(MenuPhase::delivered), Step::confirm, std::nullopt},
      {"confirm while ending", lifeIn(MenuPhase::ending), Step::confirm, std::nullopt},
      {"an orphan keeps its mark", lifeIn(MenuPhase::delivered, true), Step::pickOwner, lifeIn(MenuPhase::ending, true)},
  };
  for (const auto& c : cases) {
    std::optional<MenuLife> got;
    switch (c.step) {
      case Step::deliver: got = c.from.delivered(lifeDelivery); break;
      case Step::pickOwner: got = c.from.picked(lifeOwner); break;
      case Step::pickOther: got = c.from.picked(lifeOther); break;
      case Step::cancelOwner: got = c.from.cancelled(lifeOwner); break;
      case Step::cancelOther: got = c.from.cancelled(lifeOther); break;
      case Step::confirm: got = c.from.confirmedCancel(); break;
    }
    EXPECT_EQ(got, c.to) << c.name;
  }
}

TEST(ContextMenuLife, APickInsideTheCancelGraceWinsOverTheConfirmation) {
  const MenuLife delivered = *MenuLife(lifeOwner).delivered(lifeDelivery);
  const MenuLife cancelling = *delivered.cancelled(lifeOwner);
  const auto picked = cancelling.picked(lifeOwner);
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->phase, MenuPhase::ending);
  EXPECT_EQ(picked->deliveredAt, lifeDelivery);
  EXPECT_EQ(picked->confirmedCancel(), std::nullopt);
  // Without the pick the confirmation ends the menu.
  EXPECT_EQ(cancelling.confirmedCancel(), lifeIn(MenuPhase::ending));
}

TEST(ContextMenuLife, AbandonedKeepsTheDeliveryTimeAndSaysWhetherToCloseNow) {
  struct Case {
    MenuLife from;
    MenuPhase phase;
    bool cancelsNow;
  } cases[] = {
      {MenuLife(lifeOwner), MenuPhase::reading, false},
      {lifeIn(MenuPhase::delivered), MenuPhase::ending, true},
      {lifeIn(MenuPhase::cancelling), MenuPhase::ending, true},
      {lifeIn(MenuPhase::ending), MenuPhase::ending, false},
      {lifeIn(MenuPhase::delivered, true), MenuPhase::ending, true},
  };
  for (const auto& c : cases) {
    const auto a = c.from.abandoned();
    const auto expected = MenuLife::Abandon{MenuLife(lifeOwner, c.phase, c.from.deliveredAt, true), c.cancelsNow};
    EXPECT_EQ(a, expected) << static_cast<int>(c.from.phase);
  }
  // A menu still being read is dropped once its items are in: it can no longer be delivered.
  EXPECT_EQ(MenuLife(lifeOwner).abandoned().life.delivered(lifeDelivery), std::nullopt);
}

TEST(ContextMenuLife, ExpiresSixtySecondsAfterDeliveryOnlyWhileDelivered) {
  struct Case {
    MenuLife life;
    double now;
    bool expired;
  } cases[] = {
      {lifeIn(MenuPhase::delivered), 80, true},
      {lifeIn(MenuPhase::delivered), 79.9, false},
      {lifeIn(MenuPhase::delivered), 500, true},
      {lifeIn(MenuPhase::delivered), 10, false},
      {lifeIn(MenuPhase::cancelling), 500, false},
      {lifeIn(MenuPhase::ending), 500, false},
      {MenuLife(lifeOwner), 500, false},
      {MenuLife(lifeOwner, MenuPhase::delivered, std::nullopt, false), 500, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.life.expired(test::at(c.now)), c.expired) << static_cast<int>(c.life.phase) << " at " << c.now;
  }
  for (MenuPhase p : {MenuPhase::reading, MenuPhase::delivered, MenuPhase::cancelling, MenuPhase::ending}) {
    EXPECT_EQ(lifeIn(p).isDelivered(), p != MenuPhase::reading);
  }
}
