#include <gtest/gtest.h>

#include "CorvaneCore/Services/QuitPlan.h"

using namespace corvane;

TEST(QuitPlan, ChoosesOnlyANamedOrSoleCopy) {
  struct Row {
    std::vector<int32_t> instances;
    std::optional<int32_t> pid;
    QuitChoice want;
  };
  const Row rows[] = {
      {{}, 42, QuitChoice::nothing()},
      {{}, std::nullopt, QuitChoice::nothing()},
      {{7}, std::nullopt, QuitChoice::quit({7})},
      {{7, 9}, std::nullopt, QuitChoice::ambiguous({7, 9})},
      {{9, 7, 8}, std::nullopt, QuitChoice::ambiguous({9, 7, 8})},
      {{7, 9}, 9, QuitChoice::quit({9})},
      {{7}, 7, QuitChoice::quit({7})},
      {{7, 9}, 3, QuitChoice::notACopy(3)},
      {{7}, 3, QuitChoice::notACopy(3)},  // a window of another process refuses even a sole copy
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(QuitPlan::choose(rows[i].instances, rows[i].pid), rows[i].want);
  }
  EXPECT_NE(QuitChoice::quit({7, 9}), QuitChoice::quit({9, 7}));
  EXPECT_NE(QuitChoice::quit({3}), QuitChoice::notACopy(3));
}
