#include <gtest/gtest.h>

#include "CorvaneCore/Auto/AutoStillRefresh.h"

using namespace corvane;
using AutoStillRefresh::Memory;
using AutoStillRefresh::Size;

namespace auto_still_refresh_test {

Memory learned(Size at, std::optional<StillRefreshSize> last, std::optional<int64_t> opening, int64_t postponed) {
  Memory m;
  m.size = at;
  m.fit.lastRefresh = last;
  m.fit.openingIdrBytes = opening;
  m.fit.postponedInARow = postponed;
  return m;
}

}  // namespace auto_still_refresh_test

using namespace auto_still_refresh_test;

TEST(AutoStillRefreshMemory, NotingEncodedFrames) {
  const Size here{1280, 800};
  const Size other{1024, 640};
  struct Case {
    const char* name;
    Memory before;
    int64_t bytes;
    bool keyframe;
    std::optional<int64_t> restQP;
    Size size;
    Memory after;
  };
  const Case cases[] = {
      {"a rest keyframe is remembered and ends the postponements", learned(here, std::nullopt, 50'000, 2), 80'000,
       true, 30, here, learned(here, StillRefreshSize{80'000, 30}, 50'000, 0)},
      {"a quantiser above 51 is not", learned(here, std::nullopt, std::nullopt, 2), 80'000, true, 52, here,
       learned(here, std::nullopt, std::nullopt, 2)},
      {"nor an empty frame", learned(here, std::nullopt, std::nullopt, 2), 0, true, 30, here,
       learned(here, std::nullopt, std::nullopt, 2)},
      {"a new size forgets all but the postponements", learned(here, StillRefreshSize{9, 30}, 120'000, 1), 500, false,
       std::nullopt, other, learned(other, std::nullopt, std::nullopt, 1)},
      {"a keyframe of a new size starts the opening again", learned(here, StillRefreshSize{9, 30}, 120'000, 1), 700,
       true, std::nullopt, other, learned(other, std::nullopt, 700, 1)},
      {"the first ordinary keyframe stays the opening one", learned(here, std::nullopt, 120'000, 0), 90'000, true,
       std::nullopt, here, learned(here, std::nullopt, 120'000, 0)},
      {"an inter frame with a rest quantiser changes only the size", Memory{}, 5'000, false, 30, here,
       learned(here, std::nullopt, std::nullopt, 0)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.before.noting(c.bytes, c.keyframe, c.restQP, c.size), c.after) << c.name;
}

TEST(AutoStillRefreshMemory, NotingPostponedCountsOnly) {
  const auto m = learned(Size{10, 10}, StillRefreshSize{1, 2}, 3, 4);
  auto expected = m;
  expected.fit.postponedInARow = 5;
  EXPECT_EQ(m.notingPostponed(), expected);
}

TEST(AutoStillRefresh, ChooseAndEncoding) {
  const auto m = learned(Size{1280, 800}, StillRefreshSize{400'000, 20}, std::nullopt, 0);
  // A busy link puts the refresh off without asking the fit.
  EXPECT_EQ(AutoStillRefresh::choose(1'000'000, false, true, m, 30).kind, StillRefreshFit::postpone);
  EXPECT_EQ(AutoStillRefresh::choose(1'000'000, true, false, m, 30).kind, StillRefreshFit::postpone);
  // Without a proven capacity the link is not the bottleneck: a full refresh.
  EXPECT_EQ(AutoStillRefresh::choose(std::nullopt, true, true, m, 30).kind, StillRefreshFit::full);
  // With one, the fit decides on it as the estimate of a bottleneck link.
  for (int64_t cap : {1'000'000, 20'000'000, 100'000'000}) {
    EXPECT_EQ(AutoStillRefresh::choose(cap, true, true, m, 30),
              StillRefreshFit::choose(StillRefreshLink{cap, true, true, true}, m.fit, 30))
        << cap;
  }

  using AutoStillRefresh::Encoding;
  EXPECT_EQ(AutoStillRefresh::encoding(StillRefreshFit{StillRefreshFit::postpone}), std::nullopt);
  EXPECT_EQ(AutoStillRefresh::encoding(StillRefreshFit{StillRefreshFit::full}), (Encoding{20, 4.0}));
  EXPECT_EQ(AutoStillRefresh::encoding(StillRefreshFit{StillRefreshFit::scaled, 26, 2.0}), (Encoding{26, 2.0}));
  EXPECT_EQ(AutoStillRefresh::encoding(StillRefreshFit{StillRefreshFit::probe, 30, 1.26}), (Encoding{30, 1.26}));
}
