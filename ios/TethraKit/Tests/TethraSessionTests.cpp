// The scale the command-line device and its window ask a tab for, so the
// Mac's text is at least as large as on the phone it says it is.
#include <gtest/gtest.h>

#include "TethraSession.h"

namespace tethrasessiontest {

using tethra::cli::Session;

TEST(TethraSession, AReadableScaleGrowsAsThePictureNarrows) {
  struct Case {
    int64_t width;
    int64_t scale;
  };
  const Case cases[] = {
      {1206, 3},   // the phone's own area: its screen scale
      {1205, 4},   // a pixel narrower no longer fits at 3
      {1809, 2},   {1810, 2}, {3618, 1}, {5000, 1},  // wider pictures need less, never below 1
      {603, 6},    {400, 10}, {200, 10},              // narrow ones more, never above 10
      {0, 3},      {-5, 3},                           // no width known: the phone's
  };
  for (const auto& c : cases) EXPECT_EQ(Session::readableScale(c.width), c.scale) << c.width;
}

}  // namespace tethrasessiontest
