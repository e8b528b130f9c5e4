#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "KestrinCharacter/CharacterEngine/Occlude.h"
#include "KestrinCharacter/CharacterEngine/Paint.h"

namespace kestrin {
namespace {

// A sphere-like body: reach 100 in every direction, half-depth 100, seen head-on.
Occluder roundBody() { return makeOccluder(std::vector<double>(360, 100), 100, Quat{}, 1, 1, 1, 1); }

Polyline3 square(double side, double z) {
  const double h = side / 2;
  return {P3{-h, -h, z}, P3{h, -h, z}, P3{h, h, z}, P3{-h, h, z}};
}

TEST(CharacterOccludeTest, CameraAndRimTable) {
  EXPECT_EQ(roundBody().cam, (P3{0, 0, 620}));
  EXPECT_EQ(roundBody().rmax, 100);
  std::vector<double> tab(8);
  for (int i = 0; i < 8; ++i) tab[i] = 10 * i;
  EXPECT_DOUBLE_EQ(rimAt(tab, -std::numbers::pi / 2), tab[6]);  // position 3n/4
  EXPECT_DOUBLE_EQ(rimAt(tab, 2 * std::numbers::pi / 16), 5);   // half-way between 0 and 1
  EXPECT_NEAR(rimAt(tab, 2 * std::numbers::pi * 15 / 16), 35, 1e-9);  // between the last and the first
  // A turned head moves the camera: a quarter turn about y puts it on the x axis.
  const double h = std::sqrt(0.5);
  Occluder turned = makeOccluder(std::vector<double>(360, 100), 100, Quat{0, h, 0, h}, 2, 1, 1, 1);
  EXPECT_NEAR(std::abs(turned.cam.x), 310, 1e-9);
  EXPECT_NEAR(turned.cam.z, 0, 1e-9);
}

TEST(CharacterOccludeTest, CameraIsTurnedBackAndUnscaledPerAxis) {
  struct Case {
    Quat q;
    double s, kx, ky, kz;
  };
  for (const Case& c : {Case{Quat{}, 1, 2, 4, 5}, Case{quatFromEuler(20, 35, -10), 1.5, 1.2, 0.8, 1.1},
                        Case{quatFromEuler(-60, 10, 45), 0.7, 1, 1, 0.5}}) {
    const Occluder o = makeOccluder(std::vector<double>(360, 100), 100, c.q, c.s, c.kx, c.ky, c.kz);
    const double cc = 620 / c.s;
    const Quat& q = c.q;
    EXPECT_NEAR(o.cam.x, 2 * cc * (q.x * q.z - q.w * q.y) / c.kx, 1e-9);
    EXPECT_NEAR(o.cam.y, 2 * cc * (q.y * q.z + q.w * q.x) / c.ky, 1e-9);
    EXPECT_NEAR(o.cam.z, cc * (1 - 2 * q.x * q.x - 2 * q.y * q.y) / c.kz, 1e-9);
  }
  EXPECT_EQ(makeOccluder({80, 130, 90}, 100, Quat{}, 1, 1, 1, 1).rmax, 130);
  EXPECT_EQ(makeOccluder({80, 130, 90}, 150, Quat{}, 1, 1, 1, 1).rmax, 150);
}

TEST(CharacterOccludeTest, LoopsInFrontBehindAndAcross) {
  Occluder o = roundBody();
  Polyline3 front = square(40, 150);
  auto kept = occludeLoop(o, front);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, front);  // unchanged

  EXPECT_FALSE(occludeLoop(o, square(40, -150)));  // hidden everywhere: dropped

  // Half in front and half behind: the hidden points are pushed out to where the camera sees them.
  Polyline3 across = {P3{0, -120, 0}, P3{0, 0, 130}, P3{0, 120, 0}, P3{60, 0, -110}};
  auto moved = occludeLoop(o, across);
  ASSERT_TRUE(moved);
  ASSERT_EQ(moved->size(), 4u);
  EXPECT_EQ((*moved)[1], across[1]);
  EXPECT_NE((*moved)[3], across[3]);
  P3 n;
  const double before = probe(o, across[3], n);
  EXPECT_LT(before, 0);
  EXPECT_GT(probe(o, (*moved)[3], n), before);  // pushed toward where the camera sees it
}

TEST(CharacterOccludeTest, PointAtTheCentreIsNotMoved) {
  Occluder o = roundBody();
  P3 n{1, 1, 1};
  EXPECT_EQ(probe(o, P3{0, 0, 0}, n), -100);
  EXPECT_EQ(n, (P3{0, 0, 0}));
  Polyline3 loop = {P3{0, 0, 0}, P3{0, 0, 200}, P3{10, 0, 200}};
  auto out = occludeLoop(o, loop);
  ASSERT_TRUE(out);
  EXPECT_EQ((*out)[0], (P3{0, 0, 0}));
}

TEST(CharacterOccludeTest, DensifySplitsLongEdges) {
  Polyline3 sq = square(20, 0);
  Polyline3 d = densify(sq);
  ASSERT_EQ(d.size(), 12u);
  EXPECT_EQ(d[0], sq[0]);
  EXPECT_EQ(d[3], sq[1]);
  EXPECT_NEAR(d[1].x, -10 + 20.0 / 3, 1e-12);
  Polyline3 small = square(8, 0);
  EXPECT_EQ(densify(small), small);
  EXPECT_TRUE(densify({}).empty());
}

CharacterSpec paintSpec(std::string id, std::string shape, double erX, double erY) {
  return CharacterSpec(std::move(id), "Paint", std::move(shape), std::nullopt, "#336699", "plain", erX, erY, 90,
                       EyeLayout{18, 26, 56, -8, 0, 0});
}

CharacterConfig paintConfig() {
  CharacterConfig c;
  c.bodyColor = "#3366AA";
  c.lightColor = "#FFFFFF";
  c.shadowColor = "#000000";
  c.rimColor = "#ffeeaa";
  c.shine = 0;
  c.shadow = 1;
  c.lightX = -0.2;
  c.lightY = -0.3;
  c.lightSpread = 1;
  c.stretchX = 1.1;
  c.stretchY = 0.9;
  return c;
}

TEST(CharacterPaintTest, GradientFromTheConfiguration) {
  CharacterConfig c = paintConfig();
  BodyPaint p = bodyPaint(c, paintSpec("paint-a", "circle", 100, 80));
  EXPECT_EQ(p.light, "#3366aa");  // shine 0: the body colour in lower case
  EXPECT_EQ(p.mid, "#3366AA");    // kept exactly as written
  EXPECT_EQ(p.dark, "#000000");
  EXPECT_DOUBLE_EQ(p.cx, -30);  // U = 150
  EXPECT_DOUBLE_EQ(p.cy, -45);
  EXPECT_DOUBLE_EQ(p.r, 150);
  EXPECT_EQ(p.scaleX, 1.1);
  EXPECT_FALSE(p.gloss);
  EXPECT_FALSE(p.rim);
  EXPECT_FALSE(p.stops);
  EXPECT_FALSE(p.seam);
  c.shine = 1;
  c.surfaceId = "no-such-surface";
  EXPECT_EQ(bodyPaint(c, paintSpec("paint-a", "circle", 100, 80)).light, "#ffffff");

  c.gloss = -1;
  c.rim = -1;
  EXPECT_FALSE(bodyPaint(c, paintSpec("paint-a", "circle", 100, 80)).gloss);
  c.gloss = 0.4;
  c.rim = 0.5;
  BodyPaint lit = bodyPaint(c, paintSpec("paint-sun", "sun", 60, 60));
  ASSERT_TRUE(lit.gloss);
  EXPECT_DOUBLE_EQ(lit.gloss->r, 90 * 0.46);
  EXPECT_EQ(lit.gloss->opacity, 0.4);
  ASSERT_TRUE(lit.rim);
  EXPECT_NEAR(lit.rim->r, 107.06, 1e-9);  // the sun's reach of 106, whatever erX says
  EXPECT_EQ(lit.rim->inner, 0.76);
}

TEST(CharacterPaintTest, SurfacesExtentAndKnobs) {
  EXPECT_EQ(SURFACES().size(), 1u);
  EXPECT_EQ(SURFACE_BY_ID().at("solid").label, "Solid");
  EXPECT_DOUBLE_EQ(bodyExtent(paintSpec("extent-circle", "circle", 50, 50)), 100);
  // Cached by id: another shape under the same id keeps the first extent.
  EXPECT_DOUBLE_EQ(bodyExtent(paintSpec("extent-circle", "sun", 50, 50)), 100);
  EXPECT_EQ(motionParam(nullptr, "dwell"), 1);
  std::map<std::string, double> knobs{{"dwell", 2}};
  EXPECT_EQ(motionParam(&knobs, "dwell"), 2);
  EXPECT_EQ(motionParam(&knobs, "gaze"), MOTION_KNOB_DEFAULT);
}

}  // namespace
}  // namespace kestrin
