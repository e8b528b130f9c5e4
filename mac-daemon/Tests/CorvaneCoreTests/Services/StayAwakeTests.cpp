#include <gtest/gtest.h>

#include "CorvaneCore/Services/StayAwake.h"

using namespace corvane;

TEST(StayAwake, OptionAndReason) {
  EXPECT_TRUE(StayAwake::isOn(std::nullopt));
  EXPECT_TRUE(StayAwake::isOn(StoredValue("false")));
  EXPECT_TRUE(StayAwake::isOn(StoredValue(int64_t{0})));
  EXPECT_FALSE(StayAwake::isOn(StoredValue(false)));
  EXPECT_TRUE(StayAwake::isOn(StoredValue(true)));

  using R = StayAwakeReason;
  EXPECT_EQ(StayAwake::reason(false, 2), R::devices);
  EXPECT_EQ(StayAwake::reason(true, 1), R::devices);
  EXPECT_EQ(StayAwake::reason(true, 0), R::option);
  EXPECT_EQ(StayAwake::reason(false, 0), std::nullopt);
  EXPECT_EQ(StayAwake::reason(false, -1), std::nullopt);

  EXPECT_EQ(StayAwake::reasonFrom("aparelho conectado"), R::devices);
  EXPECT_EQ(StayAwake::reasonFrom("opção ligada"), R::option);
  EXPECT_EQ(StayAwake::reasonFrom("opcao ligada"), std::nullopt);
}

TEST(StayAwake, LogLines) {
  using R = StayAwakeReason;
  struct Row {
    std::optional<R> from, to;
    std::optional<std::string> line;
  };
  const Row rows[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, R::devices, "sono: trava ligada · aparelho conectado"},
      {std::nullopt, R::option, "sono: trava ligada · opção ligada"},
      {R::devices, std::nullopt, "sono: trava solta"},  // last device leaves, option off
      {R::devices, R::devices, std::nullopt},           // a second device joins
      {R::devices, R::option, "sono: trava segue · opção ligada"},  // last device leaves, option on
      {R::option, R::devices, "sono: trava segue · aparelho conectado"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(StayAwake::logLine(rows[i].from, rows[i].to), rows[i].line) << i;
  }
}

TEST(LiveProcess, IsLive) {
  EXPECT_TRUE(LiveProcess::isLive(42, false));
  EXPECT_FALSE(LiveProcess::isLive(42, true));
  EXPECT_FALSE(LiveProcess::isLive(0, false));
  EXPECT_FALSE(LiveProcess::isLive(-5, false));
}
