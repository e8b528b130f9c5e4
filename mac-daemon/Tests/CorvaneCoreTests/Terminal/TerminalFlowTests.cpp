#include <gtest/gtest.h>

#include "CorvaneCore/Terminal/TerminalFlow.h"

using namespace corvane;

namespace {
TerminalSessionName flowSession(uint32_t n) { return *TerminalSessionName::make(n); }
}  // namespace

TEST(TerminalFlow, SharesByStreamCount) {
  struct Case {
    uint32_t streams;
    int64_t each;
  } cases[] = {{1, 131'072}, {2, 65'536}, {3, 43'690}, {4, 32'768}, {5, 26'214},
               {6, 21'845},  {7, 18'724}, {8, 16'384}, {9, 16'384}, {20, 16'384}};
  for (const auto& c : cases) {
    TerminalFlow f;
    for (uint32_t i = 1; i <= c.streams; ++i) f.open(flowSession(i));
    for (uint32_t i = 1; i <= c.streams; ++i) EXPECT_EQ(f.allowance(flowSession(i)), c.each) << c.streams;
  }
}

TEST(TerminalFlow, GenerationsWrapToOneAndSkipZero) {
  TerminalFlow f;
  EXPECT_EQ(f.open(flowSession(1)), 1u);
  EXPECT_EQ(f.open(flowSession(2)), 2u);
  f.nextGeneration = UINT32_MAX;
  EXPECT_EQ(f.open(flowSession(1)), UINT32_MAX);
  EXPECT_EQ(f.open(flowSession(1)), 1u);
  f.nextGeneration = 0;
  EXPECT_EQ(f.open(flowSession(1)), 1u);
  EXPECT_EQ(f.nextGeneration, 2u);
}

TEST(TerminalFlow, SendingFillsTheBudget) {
  TerminalFlow f;
  auto s = flowSession(1);
  EXPECT_FALSE(f.sent(10, s));  // no stream yet
  f.open(s);
  EXPECT_EQ(f.sent(10, s), (std::optional<std::pair<uint32_t, uint64_t>>{{1, 0}}));
  EXPECT_EQ(f.sent(20, s), (std::optional<std::pair<uint32_t, uint64_t>>{{1, 10}}));
  EXPECT_FALSE(f.sent(0, s));
  EXPECT_FALSE(f.sent(-5, s));
  EXPECT_TRUE(f.sent(131'072 - 30, s));
  EXPECT_EQ(f.allowance(s), 0);
  EXPECT_TRUE(f.isFull(s));
  EXPECT_FALSE(f.sent(1, s));
  EXPECT_EQ(f.streams.at(s).sent, 131'072u);
}

TEST(TerminalFlow, LateStreamTakesWhatIsLeft) {
  TerminalFlow f;
  auto a = flowSession(1), b = flowSession(2);
  f.open(a);
  ASSERT_TRUE(f.sent(100'000, a));
  f.open(b);
  EXPECT_EQ(f.allowance(a), 0);
  EXPECT_TRUE(f.isFull(a));
  EXPECT_EQ(f.allowance(b), 31'072);
  // Re-opening drops the bytes in flight at once.
  f.open(a);
  EXPECT_EQ(f.inFlight(), 0);
  EXPECT_EQ(f.allowance(b), 65'536);
}

TEST(TerminalFlow, AcknowledgementsCountOnlyForTheCurrentGenerationWithinSent) {
  auto s = flowSession(4);
  struct Case {
    const char* name;
    bool reopen;
    uint32_t generationDelta;  // 0: current, 1: the one before a re-open
    uint64_t offset;
    uint64_t ackedAfter;
  } cases[] = {
      {"forward", false, 0, 500, 500},
      {"equal to acked", false, 0, 300, 300},
      {"backward", false, 0, 200, 300},
      {"exactly sent", false, 0, 1000, 1000},
      {"beyond sent", false, 0, 1001, 300},
      {"older generation", true, 1, 10, 0},
  };
  for (const auto& c : cases) {
    TerminalFlow f;
    uint32_t g = f.open(s);
    ASSERT_TRUE(f.sent(1000, s));
    f.acknowledge(s, {g, 300});
    if (c.reopen) {
      g = f.open(s);
      ASSERT_TRUE(f.sent(50, s));
    }
    f.acknowledge(s, {g - c.generationDelta, c.offset});
    EXPECT_EQ(f.streams.at(s).acked, c.ackedAfter) << c.name;
    EXPECT_LE(f.streams.at(s).acked, f.streams.at(s).sent) << c.name;
  }
  TerminalFlow f;
  f.acknowledge(s, {1, 1});  // no stream: nothing happens
  EXPECT_TRUE(f.streams.empty());
}

TEST(TerminalFlow, ClosedOrUnknownSessions) {
  TerminalFlow f;
  auto s = flowSession(9);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(f.allowance(s), 0);
    EXPECT_TRUE(f.isFull(s));
    EXPECT_FALSE(f.sent(1, s));
    EXPECT_FALSE(f.generation(s));
    f.open(s);
    EXPECT_EQ(f.generation(s), static_cast<uint32_t>(round + 1));
    f.close(s);
  }
  f.close(s);  // closing twice is harmless
}

