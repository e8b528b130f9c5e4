// The copilot tally of one turn and its log line, and the log phrase of a driver refusal.
#include <gtest/gtest.h>

#include "CorvaneCore/Agent/CopilotTally.h"
#include "CorvaneCore/Agent/DriverRefusal.h"

using namespace corvane;

namespace {

HostClock::time_point tallyAt(double seconds) {
  return HostClock::time_point(std::chrono::duration_cast<HostClock::duration>(std::chrono::duration<double>(seconds)));
}

}  // namespace

TEST(CopilotTally, AReleaseWithoutAHoldChangesNothing) {
  const CopilotTally tally{1, 2, 0, 3};
  EXPECT_EQ(tally.released(std::nullopt, tallyAt(5), tallyAt(9)), tally);
}

TEST(CopilotTally, AReleaseAddsTheHeldSecondsRoundedAndCountsBriefHoldsAsBumps) {
  struct Row {
    const char* what;
    std::optional<double> lastInput;  // seconds after the hold began
    double held;
    int64_t seconds, bumps;
  };
  const Row rows[] = {
      {"input 0.4 s in: a bump", 0.4, 2.5, 3, 1},
      {"input 1.0 s in: no bump", 1.0, 2.4, 2, 0},
      {"no input at all: a bump", std::nullopt, 0.2, 0, 1},
      {"a long hold", 3.0, 14.5, 15, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto since = tallyAt(100);
    const std::optional<HostClock::time_point> input =
        row.lastInput ? std::optional(tallyAt(100 + *row.lastInput)) : std::nullopt;
    const auto after = CopilotTally{}.paused().released(since, input, tallyAt(100 + row.held));
    EXPECT_EQ(after, (CopilotTally{1, row.seconds, row.bumps, 0}));
  }
  EXPECT_EQ(CopilotTally{}.refused().refused().refusals, 2);
}

TEST(CopilotTally, TheSummaryNamesTheFourCountsInOrderAndIsNoneWhenAllAreZero) {
  EXPECT_FALSE(CopilotTally{}.summary());
  EXPECT_EQ(CopilotTally({2, 14, 1, 0}).summary(),
            "copiloto · turno: 2 espera(s), 14 s com o dono, 1 esbarrão(ões), 0 recusa(s)");
}

TEST(DriverRefusal, TheLogPhraseNamesWhoDrives) {
  EXPECT_EQ(DriverRefusal::logReason(true), "a Rodazi conduz o Mac");
  EXPECT_EQ(DriverRefusal::logReason(false), "outro aparelho conduz o Mac");
  EXPECT_EQ(DriverRefusal::reason(true), "Rodazi is using the Mac");
}
