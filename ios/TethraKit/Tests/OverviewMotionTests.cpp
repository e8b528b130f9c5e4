#include <gtest/gtest.h>

#include <cmath>

#include "TethraKit/Motion/OverviewMotion.h"

using namespace tethra;
using Stage = OverviewMotion::Stage;

TEST(OverviewMotion, CardsPerStage) {
  const MotionRect card{10, 10, 100, 60}, full{0, 0, 1000, 600};
  struct Card {
    int64_t tab;
    bool zoomed;
    double opacity;
    int layer;
  };
  struct Case {
    const char* what;
    OverviewMotion motion;
    std::vector<Card> cards;
    bool holeOpen, covers, leaving, choseOther;
  } cases[] = {
      {"entering live 3", {Stage::entering, 3, std::nullopt}, {{3, true, 1, 2}, {4, false, 0, 0}}, true, false, false,
       false},
      {"open live 3", {Stage::open, 3, std::nullopt}, {{3, false, 1, 2}, {4, false, 1, 0}}, true, false, false, false},
      {"closing on 5", {Stage::closing, 3, 5}, {{5, true, 1, 2}, {3, false, 0, 1}, {4, false, 0, 0}}, false, true,
       true, true},
      {"fading on 3", {Stage::fading, 3, 3}, {{3, true, 1, 2}, {5, false, 0, 0}}, true, false, true, false},
      {"entering without live", {Stage::entering, std::nullopt, std::nullopt}, {{3, false, 0, 0}, {4, false, 0, 0}},
       false, false, false, false},
      {"open with a choice", {Stage::open, 3, 5}, {{3, false, 1, 2}, {5, false, 1, 0}}, false, false, false, true},
  };
  for (const auto& c : cases) {
    for (const auto& k : c.cards) {
      EXPECT_EQ(c.motion.isZoomed(k.tab), k.zoomed) << c.what << " card " << k.tab;
      EXPECT_EQ(c.motion.frame(k.tab, card, full), k.zoomed ? full : card) << c.what << " card " << k.tab;
      EXPECT_EQ(c.motion.opacity(k.tab), k.opacity) << c.what << " card " << k.tab;
      EXPECT_EQ(c.motion.layer(k.tab), k.layer) << c.what << " card " << k.tab;
    }
    EXPECT_EQ(c.motion.holeOpen(), c.holeOpen) << c.what;
    EXPECT_EQ(c.motion.covers(), c.covers) << c.what;
    EXPECT_EQ(c.motion.isLeaving(), c.leaving) << c.what;
    EXPECT_EQ(c.motion.choseOther(), c.choseOther) << c.what;
    EXPECT_EQ(c.motion.overlayOpacity(), c.motion.stage == Stage::fading ? 0 : 1) << c.what;
  }
  EXPECT_TRUE((OverviewMotion{Stage::open, 1, std::nullopt}).isOpen());
  EXPECT_EQ((OverviewMotion{Stage::entering, std::nullopt, 4}).zoomer(), std::nullopt);
}

TEST(ParticleGrid, Functions) {
  struct Dense {
    int64_t cells;
    int layers;
  } dense[] = {{1, 3},      {22'500, 3}, {22'501, 2}, {30'000, 2}, {30'001, 1}, {45'000, 1},
               {45'001, 0}, {90'000, 0}, {90'001, 0}, {0, 0},      {-5, 0}};
  for (const auto& d : dense) EXPECT_EQ(ParticleGrid::denseLayers(d.cells), d.layers) << d.cells;
  EXPECT_EQ(ParticleGrid::colorIndex(0.5, 0), 0);
  EXPECT_EQ(ParticleGrid::colorIndex(0.5, 7), 1);
  EXPECT_EQ(ParticleGrid::colorIndex(0.999, 997), 996);
  EXPECT_FALSE(ParticleGrid::isLit(0.4, 0.4));
  EXPECT_TRUE(ParticleGrid::isLit(0.39, 0.4));
  EXPECT_DOUBLE_EQ(ParticleGrid::step, ParticleGrid::dotSide + ParticleGrid::dotGap);
  // The seed is a fixed function of the pair: compare with the formula written out.
  double v = std::sin(3 * 127.1 + 8 * 311.7) * 43758.5453;
  EXPECT_DOUBLE_EQ(ParticleGrid::seed(3, 8), v - std::floor(v));
  for (int64_t i = -50; i < 50; ++i)
    for (int64_t j = -50; j < 50; ++j) {
      double s = ParticleGrid::seed(i, j);
      ASSERT_GE(s, 0);
      ASSERT_LT(s, 1);
    }
  EXPECT_DOUBLE_EQ(ParticleGrid::seed(0, 0), 0);
  auto j = ParticleGrid::jitter(0.25);
  EXPECT_NEAR(j.x, std::sin(0.25 * 6.2832 * 7.3) * 2.6, 1e-12);
  EXPECT_NEAR(j.y, std::cos(0.25 * 6.2832 * 11.9) * 2.6, 1e-12);
  auto d = ParticleGrid::drift(0.5, 2);
  EXPECT_NEAR(d.x, std::sin(0.5 * 6.2832 + 2 * 0.475) * 2.4, 1e-12);
  EXPECT_NEAR(d.y, std::cos(0.5 * 6.2832 * 1.7 + 2 * 0.475 * 0.8) * 2.4, 1e-12);
  EXPECT_NEAR(ParticleGrid::size(0.5, 1), 1.0 * 1.3 * 1.15, 1e-12);
  EXPECT_NEAR(ParticleGrid::size(0, 0), 0.6 * 1.3 * 0.85, 1e-12);
}
