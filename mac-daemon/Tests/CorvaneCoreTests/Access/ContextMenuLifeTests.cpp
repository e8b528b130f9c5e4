#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>

#include "CorvaneCore/Access/ContextMenuLife.h"
#include "../TestInstants.h"

using namespace corvane;

namespace {

using Life = ContextMenuLife<uint64_t>;
using Phase = Life::Phase;
constexpr uint64_t lifeOwner = 4;
constexpr uint64_t lifeOther = 5;

const HostClock::time_point lifeDelivery = test::at(20);

Life lifeIn(Phase phase, bool orphaned = false) {
  return Life(lifeOwner, phase, phase == Phase::reading ? std::nullopt : std::optional(lifeDelivery), orphaned);
}

}  // namespace

TEST(ContextMenuLife, TransitionTable) {
  enum class Step { deliver, pickOwner, pickOther, cancelOwner, cancelOther, confirm };
  struct Case {
    const char* name;
    Life from;
    Step step;
    std::optional<Life> to;
  } cases[] = {
      {"deliver a reading life", Life(lifeOwner), Step::deliver, lifeIn(Phase::delivered)},
      {"deliver twice", lifeIn(Phase::delivered), Step::deliver, std::nullopt},
      {"deliver while cancelling", lifeIn(Phase::cancelling), Step::deliver, std::nullopt},
      {"deliver while ending", lifeIn(Phase::ending), Step::deliver, std::nullopt},
      {"deliver an orphan", lifeIn(Phase::reading, true), Step::deliver, std::nullopt},
      {"pick while reading", Life(lifeOwner), Step::pickOwner, std::nullopt},
      {"pick delivered", lifeIn(Phase::delivered), Step::pickOwner, lifeIn(Phase::ending)},
      {"pick within the cancel grace", lifeIn(Phase::cancelling), Step::pickOwner, lifeIn(Phase::ending)},
      {"pick while ending", lifeIn(Phase::ending), Step::pickOwner, std::nullopt},
      {"pick by another viewer, reading", Life(lifeOwner), Step::pickOther, std::nullopt},
      {"pick by another viewer, delivered", lifeIn(Phase::delivered), Step::pickOther, std::nullopt},
      {"pick by another viewer, cancelling", lifeIn(Phase::cancelling), Step::pickOther, std::nullopt},
      {"cancel while reading", Life(lifeOwner), Step::cancelOwner, std::nullopt},
      {"cancel delivered", lifeIn(Phase::delivered), Step::cancelOwner, lifeIn(Phase::cancelling)},
      {"cancel twice", lifeIn(Phase::cancelling), Step::cancelOwner, std::nullopt},
      {"cancel while ending", lifeIn(Phase::ending), Step::cancelOwner, std::nullopt},
      {"cancel by another viewer", lifeIn(Phase::delivered), Step::cancelOther, std::nullopt},
      {"confirm a cancel", lifeIn(Phase::cancelling), Step::confirm, lifeIn(Phase::ending)},
      {"confirm while reading", Life(lifeOwner), Step::confirm, std::nullopt},
      {"confirm while delivered", lifeIn(Phase::delivered), Step::confirm, std::nullopt},
      {"confirm while ending", lifeIn(Phase::ending), Step::confirm, std::nullopt},
      {"an orphan keeps its mark", lifeIn(Phase::delivered, true), Step::pickOwner, lifeIn(Phase::ending, true)},
  };
  for (const auto& c : cases) {
    std::optional<Life> got;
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
  const Life delivered = *Life(lifeOwner).delivered(lifeDelivery);
  const Life cancelling = *delivered.cancelled(lifeOwner);
  const auto picked = cancelling.picked(lifeOwner);
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->phase, Phase::ending);
  EXPECT_EQ(picked->deliveredAt, lifeDelivery);
  EXPECT_EQ(picked->confirmedCancel(), std::nullopt);
  // Without the pick the confirmation ends the menu.
  EXPECT_EQ(cancelling.confirmedCancel(), lifeIn(Phase::ending));
}

TEST(ContextMenuLife, AbandonedKeepsTheDeliveryTimeAndSaysWhetherToCloseNow) {
  struct Case {
    Life from;
    Phase phase;
    bool cancelsNow;
  } cases[] = {
      {Life(lifeOwner), Phase::reading, false},
      {lifeIn(Phase::delivered), Phase::ending, true},
      {lifeIn(Phase::cancelling), Phase::ending, true},
      {lifeIn(Phase::ending), Phase::ending, false},
      {lifeIn(Phase::delivered, true), Phase::ending, true},
  };
  for (const auto& c : cases) {
    const auto a = c.from.abandoned();
    const auto expected = Life::Abandon{Life(lifeOwner, c.phase, c.from.deliveredAt, true), c.cancelsNow};
    EXPECT_EQ(a, expected) << static_cast<int>(c.from.phase);
  }
  // A menu still being read is dropped once its items are in: it can no longer be delivered.
  EXPECT_EQ(Life(lifeOwner).abandoned().life.delivered(lifeDelivery), std::nullopt);
}

TEST(ContextMenuLife, ExpiresSixtySecondsAfterDeliveryOnlyWhileDelivered) {
  struct Case {
    Life life;
    double now;
    bool expired;
  } cases[] = {
      {lifeIn(Phase::delivered), 80, true},
      {lifeIn(Phase::delivered), 79.9, false},
      {lifeIn(Phase::delivered), 500, true},
      {lifeIn(Phase::delivered), 10, false},
      {lifeIn(Phase::cancelling), 500, false},
      {lifeIn(Phase::ending), 500, false},
      {Life(lifeOwner), 500, false},
      {Life(lifeOwner, Phase::delivered, std::nullopt, false), 500, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.life.expired(test::at(c.now)), c.expired) << static_cast<int>(c.life.phase) << " at " << c.now;
  }
  for (Phase p : {Phase::reading, Phase::delivered, Phase::cancelling, Phase::ending}) {
    EXPECT_EQ(lifeIn(p).isDelivered(), p != Phase::reading);
  }
}
