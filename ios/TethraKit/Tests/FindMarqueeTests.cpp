// The rubber band, the long press and the tap guard as values.
#include <gtest/gtest.h>

#include "TethraKit/Files/FindMarquee.h"

namespace find_marquee_tests {

using namespace tethra;
using namespace std::chrono_literals;

TEST(FindMarquee, TheBandsRectangleStillnessAndStrictHits) {
  Marquee band({10, 10}, {4, 30});
  EXPECT_EQ(band.rect(), (FindRect{4, 10, 6, 20}));
  EXPECT_FALSE(band.isStill());
  EXPECT_TRUE(Marquee({0, 0}, {8, 8}).isStill());
  EXPECT_FALSE(Marquee({0, 0}, {8.5, 0}).isStill());
  EXPECT_EQ(band.moved({0, 0}).origin, (FindPoint{10, 10}));

  const std::map<std::string, FindRect> frames = {
      {"/a", {0, 0, 5, 5}},     // crossed
      {"/edge", {10, 12, 5, 5}}, // its smallest x is the band's largest x: touched only
      {"/far", {50, 50, 5, 5}},
  };
  EXPECT_EQ(band.hits(frames), std::set<std::string>{});
  EXPECT_EQ(Marquee({4, 2}, {10, 14}).hits(frames), (std::set<std::string>{"/a"}));
  // A band of zero width hits what it strictly crosses.
  EXPECT_EQ(Marquee({2, -1}, {2, 3}).hits(frames), (std::set<std::string>{"/a"}));

  EXPECT_FALSE(Marquee::canBegin({0, 0}, frames)) << "the smallest edges are inside";
  EXPECT_TRUE(Marquee::canBegin({5, 2}, frames)) << "the largest edges are outside";
  EXPECT_TRUE(Marquee::canBegin({30, 30}, frames));
  EXPECT_TRUE(Marquee::canBegin({0, 0}, {}));
}

TEST(FindMarquee, ALongPressShowsTheMenuThenBecomesABandOnceItLeavesTheSlack) {
  auto [menu, shown] = MarqueeHold::began({100, 100}, std::nullopt, true);
  EXPECT_EQ(shown, std::vector<HoldEffect>{HoldEffect::showMenu({100, 100})});
  auto [still, none] = menu.moved({108, 108});
  EXPECT_EQ(still, menu);
  EXPECT_TRUE(none.empty());
  auto [band, turned] = menu.moved({109, 100});
  EXPECT_EQ(turned, (std::vector<HoldEffect>{HoldEffect::hideMenu(),
                                             HoldEffect::marquee(Marquee({100, 100}, {109, 100}))}));
  auto [further, drawn] = band.moved({101, 100});
  EXPECT_EQ(drawn, std::vector<HoldEffect>{HoldEffect::marquee(Marquee({100, 100}, {101, 100}))})
      << "a band redraws on every move, still or not";
  EXPECT_EQ(further.ended(), (std::vector<HoldEffect>{HoldEffect::marquee(std::nullopt), HoldEffect::lifted()}));
  EXPECT_EQ(menu.ended(), std::vector<HoldEffect>{HoldEffect::lifted()});
  EXPECT_EQ(menu.cancelled(), menu.ended());

  auto [bare, at] = MarqueeHold::began({5, 6}, std::nullopt, false);
  EXPECT_EQ(at, std::vector<HoldEffect>{HoldEffect::marquee(Marquee({5, 6}))});
  EXPECT_EQ(bare.marquee->rect(), (FindRect{5, 6, 0, 0}));
}

TEST(FindMarquee, TheTapGuardSwallowsUntilShortlyAfterTheLift) {
  const auto t0 = corvane::HostClock::time_point{} + 1000s;
  HoldTapGuard guard;
  EXPECT_FALSE(guard.swallows(t0));
  auto held = guard.held(t0);
  EXPECT_TRUE(held.swallows(t0 + 29s));
  EXPECT_FALSE(held.swallows(t0 + 31s));
  EXPECT_FALSE(held.swallows(t0 + 30s)) << "strict";
  auto lifted = held.lifted(t0 + 2s);
  EXPECT_TRUE(lifted.swallows(t0 + 2s + 390ms));
  EXPECT_FALSE(lifted.swallows(t0 + 2s + 400ms));
  EXPECT_EQ(lifted.reset(), HoldTapGuard{});
}

}  // namespace find_marquee_tests
