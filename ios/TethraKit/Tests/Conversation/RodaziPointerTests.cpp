// The assistant's pointer in virtual time: glides on the curve or the spring,
// turns and swings, presses only for clicks on the same tab, rings per click
// report, holds through a drag, and shows nothing without a picture width.
#include <gtest/gtest.h>

#include "TethraKit/Conversation/RodaziPointer.h"

namespace tethra {
namespace rodazi_pointer_tests {

using Action = AgentPointer::Action;
using Clock = corvane::HostClock;

Clock::time_point at(double s) { return Clock::time_point{} + Clock::fromSeconds(1000 + s); }

class Pointer : public ::testing::Test {
 protected:
  int64_t serial = 0;
  const platform::Rect rect{0, 0, 400, 200};
  AgentPointer report(double x, double y, Action action = Action::move, int64_t glideMs = 0, int64_t tab = 1,
                      AgentPointer::Facing facing = AgentPointer::Facing::left) {
    return AgentPointer{tab, x, y, action, ++serial, glideMs, facing};
  }
};

TEST_F(Pointer, TheTipGlidesAlongTheCurve) {
  RodaziPointer p(report(0, 0), rect);
  EXPECT_EQ(p.pose(at(0)).tip, (platform::Point{0, 0}));
  p.update(report(1, 1, Action::move, 600), rect, at(0));
  const double share = PointerMotion::curve(0.6).progress(0.3);
  EXPECT_NEAR(share, 0.5, 1e-6);  // the curve is symmetric: half way at half time
  const auto mid = p.pose(at(0.3)).tip;
  EXPECT_NEAR(mid.x, 400 * share, 1e-6);
  EXPECT_NEAR(mid.y, 200 * share, 1e-6);
  // Slow at the start, as the curve is.
  EXPECT_NEAR(p.pose(at(0.1)).tip.x, 400 * PointerMotion::curve(0.6).progress(0.1), 1e-6);
  EXPECT_LT(p.pose(at(0.1)).tip.x, 400 * 0.1 / 0.6);
  EXPECT_EQ(p.pose(at(0.6)).tip, (platform::Point{400, 200}));
  EXPECT_FALSE(p.animating(at(0.7)));
}

TEST_F(Pointer, WithoutAGlideTimeItSpringsAndWithoutAPointerItRestsInTheMiddle) {
  RodaziPointer p(report(0, 0), rect);
  p.update(report(0.5, 0, Action::move, 0), rect, at(0));
  const double early = p.pose(at(0.05)).tip.x;
  EXPECT_GT(early, 0);
  EXPECT_NEAR(p.pose(at(1)).tip.x, 200, 0.5);
  p.update(std::nullopt, rect, at(2));
  EXPECT_NEAR(p.pose(at(3)).tip.x, 200, 0.5);
  EXPECT_NEAR(p.pose(at(3)).tip.y, 100, 0.5);
  RodaziPointer none(std::nullopt, rect);
  EXPECT_EQ(none.plainText(at(0)), "tip (200.0, 100.0) facing left");
}

TEST_F(Pointer, TurnsOverAndThePillSwingsUnderIt) {
  RodaziPointer p(report(0.2, 0.2), rect);
  p.update(report(0.8, 0.2, Action::move, 600, 1, AgentPointer::Facing::right), rect, at(0));
  EXPECT_EQ(p.pose(at(0.45)).turn, 1);
  EXPECT_LT(p.pose(at(0.45)).swing, 1);
  EXPECT_EQ(p.pose(at(0.6)).swing, 1);
  // The glide goes on.
  EXPECT_LT(p.pose(at(0.45)).tip.x, 320);
  // Half way the pill dips 14 points lower; at rest it sits 18 points beside the tip.
  EXPECT_NEAR(RodaziPointer::pillOffset(0.5, 60).y, 36, 1e-9);
  EXPECT_EQ(RodaziPointer::pillOffset(0, 60), (platform::Point{18, 22}));
  EXPECT_NEAR(RodaziPointer::pillOffset(1, 60).x, -78, 1e-9);
  EXPECT_EQ(RodaziPointer::pillCorners(0, 20), (RodaziPointer::PillCorners{3, 10, 10, 10}));
  EXPECT_EQ(RodaziPointer::pillCorners(1, 20), (RodaziPointer::PillCorners{10, 3, 10, 10}));
  EXPECT_EQ(RodaziPointer::crossfade(0.4), 0);
  EXPECT_DOUBLE_EQ(RodaziPointer::crossfade(0.5), 0.5);
  EXPECT_EQ(RodaziPointer::crossfade(0.6), 1);
  // A pointer that goes away turns back to face left.
  p.update(std::nullopt, rect, at(2));
  EXPECT_EQ(p.pose(at(3)).turn, 0);
}

TEST_F(Pointer, ClicksPressAndRing) {
  RodaziPointer p(report(0.5, 0.5), rect);
  p.update(report(0.5, 0.5, Action::click), rect, at(0));
  EXPECT_EQ(p.clicks(), 1);
  EXPECT_NEAR(p.pose(at(0.13)).press, 1, 1e-9);
  ASSERT_TRUE(p.pose(at(0.08)).ring);
  EXPECT_NEAR(p.pose(at(0.08)).ring->opacity, 0.9, 1e-9);
  EXPECT_NEAR(p.pose(at(0.08)).ring->scale, 0.55, 1e-9);
  // A second click restarts the ring and presses again.
  p.update(report(0.5, 0.5, Action::click), rect, at(1));
  EXPECT_EQ(p.clicks(), 2);
  EXPECT_NEAR(p.pose(at(1)).ring->scale, 0.3, 1e-9);
  EXPECT_NEAR(p.pose(at(1.13)).press, 1, 1e-9);
  EXPECT_NEAR(p.pose(at(1.45)).ring->opacity, 0, 1e-9);
  EXPECT_NEAR(p.pose(at(1.45)).ring->scale, 1.4, 1e-9);
  // A move right after a click drops the ring at once.
  p.update(report(0.6, 0.5), rect, at(1.2));
  EXPECT_FALSE(p.pose(at(1.2)).ring);
  EXPECT_EQ(p.clicks(), 2);
  // A menu report is a click too.
  p.update(report(0.6, 0.5, Action::menu), rect, at(2));
  EXPECT_EQ(p.clicks(), 3);
}

TEST_F(Pointer, AClickWithATabChangeRingsWithoutAPress) {
  RodaziPointer p(report(0.5, 0.5, Action::move, 0, 1), rect);
  p.update(report(0.5, 0.5, Action::click, 0, 2), rect, at(0));
  EXPECT_EQ(p.clicks(), 0);
  EXPECT_TRUE(p.pose(at(0.05)).ring);
  EXPECT_EQ(p.pose(at(0.1)).press, 0);
  // The first report on a window gives no press either.
  RodaziPointer first(std::nullopt, rect);
  first.update(report(0.5, 0.5, Action::click), rect, at(0));
  EXPECT_EQ(first.clicks(), 0);
}

TEST_F(Pointer, DownDragUpPressesAndReleases) {
  RodaziPointer p(report(0.1, 0.1), rect);
  p.update(report(0.1, 0.1, Action::down), rect, at(0));
  EXPECT_NEAR(p.pose(at(0.13)).hold, 1, 1e-9);
  EXPECT_NEAR(p.pose(at(0.13)).arrowScale(), 0.86, 1e-9);
  p.update(report(0.3, 0.1, Action::drag, 200), rect, at(0.2));
  p.update(report(0.5, 0.1, Action::drag, 200), rect, at(0.4));
  EXPECT_NEAR(p.pose(at(0.5)).hold, 1, 1e-9);
  p.update(report(0.5, 0.1, Action::up), rect, at(0.7));
  EXPECT_GT(p.pose(at(0.8)).hold, 0);
  EXPECT_NEAR(p.pose(at(0.93)).hold, 0, 1e-9);
  EXPECT_EQ(p.clicks(), 0);
}

TEST_F(Pointer, NothingShowsWithoutWidth) {
  RodaziPointer p(report(0.5, 0.5, Action::click), platform::Rect{0, 0, 0, 100});
  EXPECT_FALSE(p.pose(at(0)).visible);
  EXPECT_EQ(p.plainText(at(0)), "nothing");
}

TEST(PointerShapes, ArrowOutline) {
  const auto a = RodaziPointer::arrowOutline(22, 25);
  EXPECT_EQ(a[0], (platform::Point{0, 0}));
  EXPECT_EQ(a[1].x, 22);
  EXPECT_NEAR(a[1].y, 14, 1e-9);
  EXPECT_NEAR(a[2].y, 17.25, 1e-9);
  EXPECT_NEAR(a[3].x, 6.6, 1e-9);
  EXPECT_EQ(a[3].y, 25);
  EXPECT_EQ(RodaziPointer::color, WindowDot::rodaziColor);
}

}  // namespace rodazi_pointer_tests
}  // namespace tethra
