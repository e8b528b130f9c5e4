#include <gtest/gtest.h>

#include <cmath>

#include "CharacterFrameFixture.h"
#include "KestrinCharacter/CharacterEngine/Drag.h"
#include "KestrinCharacter/CharacterEngine/Layout.h"
#include "KestrinCharacter/CharacterEngine/Paint.h"
#include "KestrinCharacter/CharacterEngine/Toppers.h"

namespace kestrin {
namespace {

using namespace frametest;

TEST(CharacterToppers, CatEarsAreAChainAndItsMirror) {
  auto cat = topperById("catEars", 3);
  ASSERT_TRUE(cat);
  EXPECT_EQ(cat->label, "Cat ears");
  EXPECT_EQ(cat->thickness, 26);
  ASSERT_EQ(cat->loops.size(), 2u);
  const auto& a = cat->loops[0].pts;
  const auto& b = cat->loops[1].pts;
  ASSERT_EQ(a.size(), 49u);
  ASSERT_EQ(b.size(), 49u);
  EXPECT_EQ(a[0], (std::array<double, 3>{31, -95, 0}));
  EXPECT_EQ(a[1], (std::array<double, 3>{85, -53, 0}));
  for (std::size_t k = 0; k < 49; ++k) EXPECT_EQ(b[48 - k], (std::array<double, 3>{-a[k][0], a[k][1], 0}));
  EXPECT_EQ(b[47], (std::array<double, 3>{-85, -53, 0}));
  EXPECT_EQ(b[48], (std::array<double, 3>{-31, -95, 0}));
}

TEST(CharacterToppers, SampleCountsFollowTheDetail) {
  struct Case {
    const char* id;
    double detail;
    std::vector<std::size_t> points;
  };
  const Case cases[] = {
      {"catEars", 3, {49, 49}},     {"bearEars", 3, {78, 78}},       {"crown", 3, {7}},
      {"devilHorns", 3, {49, 49}},  {"halo", 3, {120, 120}},         {"swoosh", 3, {54}},
      {"sprout", 3, {36, 36, 30}},  {"catEars", 0.05, {5, 5}},       {"halo", 0.05, {2, 2}},
      {"catEars", 0.1875, {5, 5}},  {"catEars", 0.3125, {7, 7}},     {"crown", 0.05, {7}},
  };
  for (const Case& c : cases) {
    auto t = topperById(c.id, c.detail);
    ASSERT_TRUE(t) << c.id;
    std::vector<std::size_t> got;
    for (const TopperLoop& l : t->loops) got.push_back(l.pts.size());
    EXPECT_EQ(got, c.points) << c.id << " at " << c.detail;
  }
  for (double d : {3.0, 0.05}) {
    EXPECT_FALSE(topperById("none", d));
    EXPECT_FALSE(topperById("antlers", d));
  }
}

TEST(CharacterToppers, TheHaloIsATippedRingWithAHole) {
  auto halo = topperById("halo", 3);
  ASSERT_TRUE(halo);
  EXPECT_EQ(halo->thickness, 0);
  EXPECT_EQ(halo->loops[0].pts[0], (std::array<double, 3>{58, -164, 0}));
  EXPECT_FALSE(halo->loops[0].hole);
  EXPECT_EQ(halo->loops[1].pts[0], (std::array<double, 3>{45, -164, 0}));
  EXPECT_TRUE(halo->loops[1].hole);
  const auto& quarter = halo->loops[0].pts[30];  // θ = π/2
  EXPECT_NEAR(quarter[1], 0.375 * 58 - 164, 1e-9);
  EXPECT_NEAR(quarter[2], 0.927 * 58, 1e-9);
  const auto crown = topperById("crown", 1);
  EXPECT_EQ(crown->loops[0].pts[3], (std::array<double, 3>{0, -166, 0}));
}

TEST(CharacterToppers, OneCataloguePerDetail) {
  const auto& a = topperLibrary(3);
  const std::size_t before = topperCacheSize();
  EXPECT_EQ(&topperLibrary(3), &a);
  EXPECT_EQ(topperCacheSize(), before);
  const auto& b = topperLibrary(2);
  EXPECT_NE(&b, &a);
  EXPECT_EQ(topperCacheSize(), before + 1);  // nothing else asks for detail 2
  EXPECT_EQ(&topperLibrary(2), &b);
  EXPECT_EQ(a.size(), 7u);
}

TEST(CharacterDrag, AFlickCoastsAndSettlesToExactlyZero) {
  DragMotion m;
  moveDrag(m, 10, 0, 20);
  EXPECT_DOUBLE_EQ(m.y, 5.5);
  EXPECT_DOUBLE_EQ(m.vy, 0.275);
  EXPECT_EQ(m.x, 0);
  EXPECT_EQ(m.vx, 0);
  stepDrag(m, 16);
  EXPECT_DOUBLE_EQ(m.y, 8.898369791568928);
  EXPECT_DOUBLE_EQ(m.vy, 0.23021031862421001);
  int steps = 1;
  while (m.x != 0 || m.y != 0 || m.vx != 0 || m.vy != 0) {
    stepDrag(m, 16);
    ASSERT_LT(++steps, 1000);
  }
  EXPECT_EQ(steps, 77);
}

TEST(CharacterDrag, EdgeCases) {
  DragMotion m;
  moveDrag(m, 0, -200, 16);
  EXPECT_EQ(m.x, 70);  // not 110
  EXPECT_DOUBLE_EQ(m.vx, 6.875);
  for (double dt : {0.0, 0.5}) {
    DragMotion d;
    moveDrag(d, 2, 0, dt);
    EXPECT_DOUBLE_EQ(d.vy, 1.1) << dt;  // divided by 1
  }
  DragMotion still = m;
  stepDrag(still, 0);
  stepDrag(still, -5);
  EXPECT_EQ(still.x, m.x);
  EXPECT_EQ(still.vx, m.vx);
  still.active = true;
  stepDrag(still, 16);
  EXPECT_EQ(still.x, m.x);
  DragMotion a = m, b = m;
  stepDrag(a, 250);
  stepDrag(b, 100);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.vx, b.vx);
  EXPECT_EQ(a.state(), (DragState{a.x, a.y, false}));
  DragMotion spun;
  for (int k = 0; k < 100; ++k) moveDrag(spun, 10, 0, 16);
  EXPECT_DOUBLE_EQ(spun.y, 550);  // not wrapped
}

double plainExtent(double g, double p, double size, double m = 6) {
  return (620 * g / std::sqrt(384400 - p * p * g * g) + m) / size;
}

TEST(CharacterExtent, BodyDepthPerspectiveAndSize) {
  const CharacterSpec spec = builtinSpec();
  CharacterConfig c = builtinConfig();
  const double body = bodyExtent(spec);
  const double g = std::max(body, 120 * 1.02);
  EXPECT_NEAR(contentExtent(spec, c, nullptr, nullptr), plainExtent(g, 1.13, 1.01), 1e-9);
  c.stretchY = 1.3;
  EXPECT_NEAR(contentExtent(spec, c, nullptr, nullptr), plainExtent(body * 1.3, 1.13, 1.01), 1e-9);
  c.stretchY = 1;
  c.perspective = 0;
  EXPECT_NEAR(contentExtent(spec, c, nullptr, nullptr), (g + 6) / 1.01, 1e-6);
  c.perspective = 620;  // p·g beyond 620: the root's argument is floored
  const double strong = contentExtent(spec, c, nullptr, nullptr);
  EXPECT_TRUE(std::isfinite(strong));
  EXPECT_NEAR(strong, (620 * g / std::sqrt(0.000001) + 6) / 1.01, 1e-3 * strong);
  c.perspective = 1.13;
  c.size = 0;
  EXPECT_NEAR(contentExtent(spec, c, nullptr, nullptr), plainExtent(g, 1.13, 0.000001), 1);
}

TEST(CharacterExtent, HeadRoomForHopsAndGlides) {
  const CharacterSpec spec = builtinSpec();
  CharacterConfig c = builtinConfig();
  const MotionSpec* hopping = nullptr;
  for (const MotionSpec& m : MOTIONS())
    if (m.hop) hopping = &m;
  ASSERT_NE(hopping, nullptr);
  const double g = std::max(bodyExtent(spec), 120 * 1.02);
  EXPECT_NEAR(contentExtent(spec, c, nullptr, hopping), plainExtent(g, 1.13, 1.01, 17), 1e-9);
  c.motionParams[hopping->id]["hopHeight"] = 2;
  EXPECT_NEAR(contentExtent(spec, c, nullptr, hopping), plainExtent(g, 1.13, 1.01, 28), 1e-9);

  CharacterSpec skirted("extent-skirt", "Skirt", "ellipse", ShapeArgs{122.3, 122.3}, "#000000", "#ffffff", 10, 10, 10,
                        EyeLayout{20, 50, 35, -7, 0, 0}, std::nullopt, GlideSpec{30, true});
  CharacterSpec bare = skirted;
  bare.id = "extent-bare-glide";
  bare.glide = GlideSpec{30, std::nullopt};
  const double e = bodyExtent(skirted);
  CharacterConfig on = builtinConfig();
  CharacterConfig off = on;
  off.glide = false;
  EXPECT_NEAR(contentExtent(skirted, on, nullptr, nullptr), plainExtent(e * 1.2221448275862068, 1.13, 1.01, 36), 1e-9);
  EXPECT_NEAR(contentExtent(skirted, off, nullptr, nullptr), plainExtent(e * 1.0090172413793104, 1.13, 1.01), 1e-9);
  EXPECT_NEAR(contentExtent(bare, on, nullptr, nullptr), plainExtent(e, 1.13, 1.01, 36), 1e-9);
}

TEST(CharacterExtent, ToppersReachAsPlacedAndExtruded) {
  const CharacterSpec spec = builtinSpec();
  CharacterConfig c = builtinConfig();
  TopperSpec near;
  near.thickness = 0;
  near.loops = {TopperLoop{{{0, -100, 0}}, false}};
  const double base = contentExtent(spec, c, nullptr, nullptr);
  EXPECT_EQ(contentExtent(spec, c, &near, nullptr), base);  // within the body's own reach
  c.topperSize = 3;
  EXPECT_EQ(contentExtent(spec, c, &near, nullptr), base);  // and not scaled within 110
  c.topperSize = 1;
  auto halo = topperById("halo", 3);
  const double withHalo = contentExtent(spec, c, &*halo, nullptr);
  EXPECT_GT(withHalo, base);
  c.topperDepth = 5;
  EXPECT_EQ(contentExtent(spec, c, &*halo, nullptr), withHalo);  // thickness 0: no extrusion
  auto crown = topperById("crown", 3);
  c.topperDepth = 0.2;
  const double crownTall = contentExtent(spec, c, &*crown, nullptr);
  c.topperHeight = 2;
  EXPECT_GT(contentExtent(spec, c, &*crown, nullptr), crownTall);
  // The crown's top point (0, −166) sits 56 beyond 110: by height 2 it reaches 110 + 112, extruded by 34 × 0.2.
  const double g = std::sqrt(std::pow(6.8, 2) + std::pow(110 + 2 * 56, 2));
  EXPECT_NEAR(contentExtent(spec, c, &*crown, nullptr), plainExtent(g, 1.13, 1.01), 1e-9);
}

}  // namespace
}  // namespace kestrin
