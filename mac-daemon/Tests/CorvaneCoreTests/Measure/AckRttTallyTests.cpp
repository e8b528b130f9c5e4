#include <gtest/gtest.h>

#include "CorvaneCore/Measure/AckRttTally.h"

using namespace corvane;

namespace {
AckRttTally tally(std::initializer_list<int64_t> ms) {
  AckRttTally t;
  for (auto m : ms) t = std::move(t).noting(m);
  return t;
}
}  // namespace

TEST(AckRttTally, PercentilesAndSuffix) {
  EXPECT_EQ(tally({61, 40, 52}).suffix(), " · acks 3 · rtt-ack p50 52 p95 61 máx 61 ms");
  const auto two = tally({10, 20});
  EXPECT_EQ(two.percentile(0.5), 20);
  EXPECT_EQ(two.percentile(0.95), 20);
  EXPECT_EQ(two.percentile(0), 10);
  EXPECT_FALSE(AckRttTally{}.percentile(0.5));
  EXPECT_EQ(AckRttTally{}.suffix(), "");

  // Only the first 512 enter the percentiles; count and maximum cover all.
  AckRttTally many;
  for (int i = 0; i < 600; ++i) many = std::move(many).noting(i < 512 ? 10 : 1000 + i);
  EXPECT_EQ(many.count, 600);
  EXPECT_EQ(many.samplesMs.size(), 512u);
  EXPECT_EQ(many.maxMs, 1599);
  EXPECT_EQ(many.percentile(0.95), 10);
  const auto copy = many.noting(5);
  EXPECT_EQ(copy.count, 601);
  EXPECT_EQ(many.count, 600);
}

TEST(AckRttTally, FlowSuffixOrdersAndNamesViewers) {
  const auto five = tally({10, 10, 10, 10, 10});
  const auto nine = tally({20, 20, 20, 20, 20, 20, 20, 20, 20});
  EXPECT_EQ(AckRttTally::flowSuffix({}), "");
  EXPECT_EQ(AckRttTally::flowSuffix({{"iPad", five, true}}), five.suffix());
  EXPECT_EQ(AckRttTally::flowSuffix({{"iPad", five, false}}), five.suffix() + " (iPad)");
  // The viewer on the flow tab first whatever its count.
  EXPECT_EQ(AckRttTally::flowSuffix({{"iPhone", nine, false}, {"iPad", five, true}}),
            five.suffix() + " (iPad)" + nine.suffix() + " (iPhone)");
  // Off the flow tab: larger count first, then names.
  EXPECT_EQ(AckRttTally::flowSuffix({{"a", five, false}, {"b", nine, false}}),
            nine.suffix() + " (b)" + five.suffix() + " (a)");
  EXPECT_EQ(AckRttTally::flowSuffix({{"Zé", five, false}, {"Ana", five, false}, {"Álvaro", five, false}}),
            five.suffix() + " (Ana)" + five.suffix() + " (Zé)" + five.suffix() + " (Álvaro)");
  // A viewer without acknowledgements adds nothing, not even its name.
  EXPECT_EQ(AckRttTally::flowSuffix({{"iPad", five, true}, {"Mac", AckRttTally{}, false}}), five.suffix());
}
