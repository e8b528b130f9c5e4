#include <gtest/gtest.h>

#include "CorvaneCore/Adapt/FrameRateFit.h"
#include "../Measure/MeasureTestTime.h"

using namespace corvane;
using corvane::measure_test::T;

namespace {

// `seconds` of delta frames of `bytes` each at `fps`, from `from`, against `budget`.
FrameRateFit frames(FrameRateFit fit, double from, double seconds, int64_t bytes, int64_t fps, int64_t budget,
                    int64_t fullFps = 30) {
  const int64_t n = static_cast<int64_t>(seconds * static_cast<double>(fps));
  for (int64_t i = 0; i < n; ++i)
    fit = std::move(fit).noting(bytes, false, budget, fps, fullFps, T(from + static_cast<double>(i) / fps));
  return fit;
}

}  // namespace

// The stand-in's noise window never encodes below 19 kB a frame (4.6 Mbit/s at 30 fps).
TEST(FrameRateFit, FramesOverTheBudgetCapTheRateAtWhatFits) {
  struct Case {
    const char* name;
    int64_t bytes, budget;
    std::optional<int64_t> cap;
  };
  for (const auto& c : {
           Case{"fits", 10'000, 3'000'000, std::nullopt},          // 2.4 Mbit/s at 30 fps
           Case{"within a tenth over", 13'500, 3'000'000, std::nullopt},  // 3.24: 1.08 × the budget
           Case{"noise on 3 Mbit/s", 19'000, 3'000'000, 19},        // 152 kbit a frame: 19 fit in 3 Mbit/s
           Case{"noise on 1.5 Mbit/s", 19'000, 1'500'000, 9},
           Case{"never below the floor", 19'000, 250'000, FrameRateFit::minimumFps},
       }) {
    const auto fit = frames({}, 0, 1.2, c.bytes, 30, c.budget);
    EXPECT_EQ(fit.cap, c.cap) << c.name;
  }
}

// Each frame is weighed against the budget in force when it was encoded, and only a budget that
// held steady gives a verdict: an encoder that follows a budget falling by half, at once or over
// a few frames as x264's buffer lets it, is not an encoder that cannot go smaller.
TEST(FrameRateFit, AFallingBudgetIsNoOvershoot) {
  for (int lag : {0, 6}) {
    FrameRateFit fit;
    for (int i = 0; i < 90; ++i) {
      const int64_t budget = i < 20 ? 8'000'000 : 4'000'000;
      const int64_t followed = i < 20 + lag ? 8'000'000 : 4'000'000;
      fit = std::move(fit).noting(followed / 30 / 8, false, budget, 30, 30, T(i / 30.0));
    }
    EXPECT_FALSE(fit.cap) << "frames following " << lag << " frames late";
  }
}

TEST(FrameRateFit, KeyframesAndShortRunsGiveNoVerdict) {
  // Half a second of frames over the budget: not yet a second's measure.
  EXPECT_FALSE(frames({}, 0, 0.5, 19'000, 30, 3'000'000).cap);
  // Keyframes, however large, are not counted.
  FrameRateFit fit;
  for (int i = 0; i < 40; ++i) fit = std::move(fit).noting(90'000, true, 3'000'000, 30, 30, T(i / 30.0));
  EXPECT_FALSE(fit.cap);
  EXPECT_TRUE(fit.samples.empty());
}

TEST(FrameRateFit, ACappedStreamTightensRisesAndLetsGo) {
  auto fit = frames({}, 0, 1.2, 19'000, 30, 3'000'000);
  ASSERT_EQ(fit.cap, 19);
  // At 19 fps the budget halves: the cap comes down again at once.
  fit = frames(fit, 2, 1.5, 19'000, 19, 1'500'000);
  EXPECT_EQ(fit.cap, 9);
  // A capped encoder spends its larger share on each frame; frames of the least size it made
  // would not fit more of them with room to spare, so the cap stays.
  fit = frames(fit, 4, 1.5, 1'800'000 / 9 / 8, 9, 1'800'000);
  EXPECT_EQ(fit.cap, 9);
  // The budget comes back: the rate rises to what fits with a fifth to spare (4 Mbit/s: 21 fps).
  fit = frames(fit, 6, 1.5, 1'800'000 / 9 / 8, 9, 4'000'000);
  EXPECT_EQ(fit.cap, 21);
  // Room for the whole rate: the cap goes.
  fit = frames(fit, 8, 1.5, 4'000'000 / 21 / 8, 21, 8'000'000);
  EXPECT_FALSE(fit.cap);
  EXPECT_FALSE(fit.leastBits);
  // A stream whose own rate fell to the cap needs it no more.
  auto low = frames({}, 0, 1.2, 19'000, 30, 3'000'000);
  low = std::move(low).noting(19'000, false, 3'000'000, 15, 15, T(2));
  EXPECT_FALSE(low.cap);
}
