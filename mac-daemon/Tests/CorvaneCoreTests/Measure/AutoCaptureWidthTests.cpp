#include <gtest/gtest.h>

#include <cmath>

#include "CorvaneCore/Auto/AutoResolutionLadder.h"
#include "CorvaneCore/Measure/AutoCaptureWidth.h"

using namespace corvane;
namespace acw = corvane::AutoCaptureWidth;

TEST(AutoCaptureWidth, WidthsFollowTheScaleWithinTheLimits) {
  const StreamLimits full;
  struct Case {
    int64_t nominal;
    double scale;
    int64_t width;
  };
  for (auto c : {Case{1920, 0.5, 960}, Case{1920, 0.125, 240}, Case{1920, 0.1, 200}, Case{1920, 1.5, 1920},
                 Case{1920, -1, 200}, Case{1920, std::nan(""), 200}, Case{150, 0.5, 150}, Case{150, 1, 150},
                 Case{151, 0.5, 150}, Case{1000, 0.333, 332}})
    EXPECT_EQ(acw::width(c.nominal, c.scale, full), c.width) << c.nominal << " × " << c.scale;

  EXPECT_EQ(acw::widths(1920, full), (std::vector<int64_t>{1920, 1440, 960, 672, 480, 346, 240}));
  // A viewer's resolution limit comes first: half of 1,920 is the full width here.
  const StreamLimits half(std::nullopt, std::nullopt, 0.5, StreamPriority::balanced, false);
  EXPECT_EQ(acw::width(1920, 1, half), 960);
  EXPECT_EQ(acw::width(1920, 0.5, half), 480);
  EXPECT_DOUBLE_EQ(acw::effectiveScale(1920, 0.5, half), 0.5);
  EXPECT_DOUBLE_EQ(acw::effectiveScale(1920, 0.1, full), 200.0 / 1920.0);
  EXPECT_DOUBLE_EQ(acw::effectiveScale(0, 0.5, full), 1.0);
}

TEST(AutoCaptureWidth, WidthsAreThoseOfTheAutomaticResolutionLadder) {
  // One width for every step of the ladder that automatic quality climbs, in its order,
  // whatever the viewer's limits.
  const StreamLimits half(std::nullopt, std::nullopt, 0.5, StreamPriority::balanced, false);
  for (const StreamLimits& limits : {StreamLimits{}, half}) {
    const auto ws = acw::widths(2560, limits);
    ASSERT_EQ(ws.size(), AutoResolutionLadder::steps.size());
    for (std::size_t i = 0; i < ws.size(); ++i)
      EXPECT_EQ(ws[i], acw::width(2560, AutoResolutionLadder::steps[i], limits)) << "step " << i;
  }
}

TEST(AutoCaptureWidth, BudgetScale) {
  EXPECT_NEAR(acw::budgetScale({960, 600}, {1920, 1080}), 0.5556, 1e-4);
  EXPECT_EQ(acw::budgetScale({4000, 3000}, {1920, 1080}), 1.0);
  EXPECT_EQ(acw::budgetScale({960, 600}, {0, 0}), 1.0);
  EXPECT_EQ(acw::budgetScale({960, 600}, {1920, 0}), 1.0);
  EXPECT_EQ(acw::budgetScale({960, 540}, {1920, 1080}), 0.5);
}
