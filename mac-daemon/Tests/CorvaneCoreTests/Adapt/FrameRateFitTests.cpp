#include <gtest/gtest.h>

#include <cmath>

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

// Each frame is weighed against the most the budgets in force over the second before it allowed:
// an encoder that follows a budget falling by half, at once, over a few frames, or 0.9 s late as
// x264 under its quality cap does (its buffer was filled at the old rate), is not an encoder that
// cannot go smaller. A fit that judged the frames once the budget had held for 0.3 s cut the rate
// of frames that were about to shrink.
TEST(FrameRateFit, AFallingBudgetIsNoOvershoot) {
  for (int lag : {0, 6, 27}) {
    FrameRateFit fit;
    for (int i = 0; i < 90; ++i) {
      const int64_t budget = i < 20 ? 8'000'000 : 4'000'000;
      const int64_t followed = i < 20 + lag ? 8'000'000 : 4'000'000;
      fit = std::move(fit).noting(followed / 30 / 8, false, budget, 30, 30, T(i / 30.0));
    }
    EXPECT_FALSE(fit.cap) << "frames following " << lag << " frames late";
  }
}

// A goodput cap that measures a narrowed link falls in small steps for a couple of seconds (its
// measure spans 2 s). Frames that cannot shrink go over the budget during that fall and bring the
// cap in while it still falls, at what fits the budget in force then; frames that follow the fall,
// at once or 0.9 s late, never do. A fit that started its measure again whenever the budget had
// moved by a tenth gave no verdict until the budget held still.
TEST(FrameRateFit, ABudgetThatKeepsFallingIsJudgedAsItFalls) {
  // 6 Mbit/s falling 3 % every 0.1 s from t = 0.2: 4.1 Mbit/s at 1.4 s, 1.8 at 4.1 s. Frames of
  // 19 kB at 30 fps spend 4.6 Mbit/s.
  const auto budgetAt = [](double t) {
    const int steps = t < 0.2 ? 0 : static_cast<int>((t - 0.2) / 0.1) + 1;
    return static_cast<int64_t>(6'000'000 * std::pow(0.97, steps));
  };
  struct Case {
    const char* name;
    double lag;     // seconds the frames follow the budget late; negative: they cannot follow
    bool capped;
  };
  for (const auto& c : {Case{"noise at the floor", -1, true}, Case{"following at once", 0, false},
                        Case{"following 0.9 s late", 0.9, false}}) {
    FrameRateFit fit;
    std::optional<double> cappedAt;
    int64_t budgetThen = 0, firstCap = 0;
    for (int i = 0; i < 120; ++i) {  // 4 s at 30 fps, the budget falling all along
      const double t = i / 30.0;
      const int64_t bytes = c.lag < 0 ? 19'000 : budgetAt(std::max(0.0, t - c.lag)) / 30 / 8;
      fit = std::move(fit).noting(bytes, false, budgetAt(t), 30, 30, T(t));
      if (fit.cap && !cappedAt) cappedAt = t, budgetThen = budgetAt(t), firstCap = *fit.cap;
    }
    EXPECT_EQ(cappedAt.has_value(), c.capped) << c.name;
    if (!c.capped || !cappedAt) continue;
    EXPECT_EQ(firstCap, budgetThen / (19'000 * 8)) << c.name << ": what fits the budget in force";
  }
}

// The capture lets a picture through once 0.9 of the period asked has passed, so a scene that
// changes all the time comes up to a ninth faster than the rate told the encoder, which sizes
// each frame for the rate told. The frames of a second are weighed against the second's budget:
// frames at the scene's floor that pass as a tenth over when counted at the rate told spend a
// fifth over the budget at the rate they came at. Frames that came slower than told (pictures the
// admission gate held) are still weighed at the rate told.
TEST(FrameRateFit, FramesAreWeighedAtTheRateTheyCameAt) {
  struct Case {
    const char* name;
    int64_t told;
    double gap;  // seconds between two frames, as a share of the period told
    int64_t budget;
    std::optional<int64_t> cap;
  };
  for (const auto& c : {
           Case{"8 told, 8 came", 8, 1.0, 1'200'000, std::nullopt},  // 152 kbit of 150: 1.01 × the budget
           Case{"8 told, 8.9 came", 8, 0.9, 1'200'000, 7},           // 1.13 × the budget; 7 told come at 7.8
           Case{"15 told, 16.7 came", 15, 0.9, 2'430'000, std::nullopt},  // 1.04 × the budget
           Case{"15 told, 10 came", 15, 1.5, 2'000'000, 13},          // 152 kbit of the 133 a frame told
       }) {
    FrameRateFit fit;
    for (int i = 0; i < 30; ++i)
      fit = std::move(fit).noting(19'000, false, c.budget, c.told, 30, T(i * c.gap / static_cast<double>(c.told)));
    EXPECT_EQ(fit.cap, c.cap) << c.name;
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
  // At 19 fps the budget halves, below the share the frames were allowed: frames that stay at the
  // floor bring the cap down again within the second they are forgiven and a quarter.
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

// Frames measured not to go under their least size cannot meet a budget that fell further at the
// capped rate while it still allows each frame as much as they were allowed: the cap follows the
// budget with its next delta frame, not a second later, and only once that size is more than a
// tenth over it. A budget that allows each frame less than the frames were ever asked for waits
// for a second of frames; frames that stay at their floor bring the cap to what fits then.
TEST(FrameRateFit, ACapFollowsAFallingBudgetWithItsNextFrame) {
  const auto capped = frames({}, 0, 1.2, 19'000, 30, 3'000'000);  // allowed 100 kbit a frame
  ASSERT_EQ(capped.cap, 19);
  ASSERT_TRUE(capped.leastBits);
  struct Case {
    int64_t budget;
    int64_t next;   // the cap after the next frame
    int64_t later;  // after 1.5 s of frames at the floor
  };
  for (const auto& c : {Case{2'800'000, 19, 19},  // 19 frames of 152 kbit: 1.03 × the budget
                        Case{2'000'000, 13, 13},  // 105 kbit a frame at 19 fps
                        Case{1'500'000, 19, 9},   // 79 kbit a frame: never asked of these frames
                        Case{400'000, 19, FrameRateFit::minimumFps}}) {
    EXPECT_EQ(capped.noting(19'000, false, c.budget, 19, 30, T(1.3)).cap, c.next) << c.budget;
    EXPECT_EQ(frames(capped, 1.3, 1.5, 19'000, 19, c.budget).cap, c.later) << c.budget;
  }
  // A keyframe is no measure of the least size.
  EXPECT_EQ(capped.noting(19'000, true, 2'000'000, 19, 30, T(1.3)).cap, 19);
}

// An encoder whose quantiser is free makes frames for the budget it is asked: frames that went a
// little over a budget far above the link (x265 that could not keep pace over the blind start)
// are no floor. The budget then falls to the link's measure and halves again, and frames made
// for it fit at the capped rate, which holds; once the budget is back, frames of the least size
// they came at fit the whole rate and the cap goes. A fit that kept the size made for the first
// budget as the least the encoder could make cut the rate at once to what frames of that size
// fit, 26 → 15 → 7 fps, and never let it rise over 21 again.
TEST(FrameRateFit, FramesMadeForAFarHigherBudgetAreNoFloor) {
  auto fit = frames({}, 0, 1.2, 29'500'000 / 30 / 8 * 112 / 100, 30, 29'500'000);  // 1.12 × the share
  ASSERT_EQ(fit.cap, 26);
  struct Step {
    double from;
    int64_t budget;
    std::optional<int64_t> next, cap;  // after the next frame, after 2.5 s of frames made for the budget
  };
  for (const auto& s : {Step{2, 16'750'000, 26, 26}, Step{5, 8'400'000, 26, 26},
                        Step{8, 29'500'000, std::nullopt, std::nullopt}}) {
    const int64_t fps = fit.cap.value_or(30);
    fit = std::move(fit).noting(s.budget / fps / 8, false, s.budget, fps, 30, T(s.from));
    EXPECT_EQ(fit.cap, s.next) << s.budget << ": the next frame";
    fit = frames(fit, s.from + 1.0 / static_cast<double>(fps), 2.5, s.budget / fps / 8, fps, s.budget);
    EXPECT_EQ(fit.cap, s.cap) << s.budget;
  }
}
