#include <gtest/gtest.h>

#include "CorvaneCore/Adapt/StreamPolicy.h"
#include "CorvaneCore/Measure/BlindViewer.h"

using namespace corvane;

TEST(BlindViewer, CountingBlindViewersIntoAReading) {
  const PressureReading calm{false, 40, 35, "—"};
  EXPECT_EQ(calm.counting({}), calm);
  const PressureReading pressed{true, 900, 0, "bloat"};
  EXPECT_EQ(pressed.counting({}), pressed);

  EXPECT_EQ(calm.counting({{4.2, 0.03}}), (PressureReading{true, 4200, 35, "sem ack"}));
  // Another reason stays; the larger age wins over the reading's own round trip.
  EXPECT_EQ(pressed.counting({{3.2, 0.0304}}), (PressureReading{true, 3200, 30, "bloat"}));
  EXPECT_EQ((PressureReading{true, 5000, 10, "abs"}).counting({{3.2, std::nullopt}}),
            (PressureReading{true, 5000, 10, "abs"}));
  // No baseline on either side keeps 0.
  EXPECT_EQ((PressureReading{false, 0, 0, "—"}).counting({{3.0005, std::nullopt}}),
            (PressureReading{true, 3001, 0, "sem ack"}));
  // Equal ages: the first viewer's baseline.
  EXPECT_EQ((PressureReading{false, 0, 0, "—"}).counting({{3.5, 0.02}, {3.5, 0.09}, {1, 0.5}}).baselineMs, 20);
  EXPECT_EQ((PressureReading{false, 0, 0, "—"}).counting({{1, 0.5}, {3.5, 0.09}}).baselineMs, 90);
}

TEST(BlindViewer, BlindHoldReadsOnlyItsOwnReason) {
  EXPECT_TRUE(BlindHold::holds("sem ack"));
  for (const char* other : {"—", "bloat", "abs", "Sem ack", "sem  ack", " sem ack", "sem ack ", ""})
    EXPECT_FALSE(BlindHold::holds(other)) << other;
}

TEST(BlindViewer, HoldingDecisionAdmitsOnlyWhileTheQueueAllows) {
  // The stream policy's hold: rung kept (clamped into the ladder), timers cleared, no change.
  const auto t = HostClock::time_point{} + std::chrono::hours(1);
  const StreamPolicy policy(BitrateLadder(8'000'000, 9, t, t, std::nullopt));
  const QueueState holdingQueue{200'000, 1.0, 0.05, 5, QueueGate::legacyGate()};
  auto one = policy.holding(1, std::nullopt, 4'000'000);
  EXPECT_TRUE(one.admits);
  EXPECT_FALSE(one.bitrateChange);
  EXPECT_FALSE(one.factorChange);
  EXPECT_FALSE(one.restored);
  EXPECT_EQ(one.policy.ladder.index(), 6);
  EXPECT_FALSE(one.policy.ladder.pressureSince());
  EXPECT_FALSE(one.policy.ladder.cleanSince());
  EXPECT_FALSE(policy.holding(2, std::nullopt, 4'000'000).admits);
  ASSERT_TRUE(holdingQueue.holds(4'000'000));
  EXPECT_FALSE(policy.holding(1, holdingQueue, 4'000'000).admits);
  EXPECT_TRUE(policy.holding(1, holdingQueue, 10'000'000).admits);  // the queue fits 10 Mbit/s
  EXPECT_EQ(BitrateLadder(1, -1, t, t, std::nullopt).holding().index(), 0);
}
