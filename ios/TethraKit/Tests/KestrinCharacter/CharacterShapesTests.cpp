#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "KestrinCharacter/CharacterEngine/Shapes.h"

namespace kestrin {
namespace {

constexpr double pi = std::numbers::pi;

void expectNear(P2 got, P2 want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-9) << what;
  EXPECT_NEAR(got.y, want.y, 1e-9) << what;
}

TEST(CharacterShapesTest, PointCountsFollowTheLevelOfDetail) {
  struct Case {
    const char* id;
    double d;
    std::size_t count;
  };
  for (auto c : {Case{"sun", 3, 24}, Case{"sun", 0.01, 24}, Case{"mystery", 1, 56}, Case{"flower", 0.01, 3},
                 Case{"arch", 0.01, 8}, Case{"arch", 1, 27}, Case{"hexagon", 1, 42}, Case{"triangle", 1, 21},
                 Case{"hexagon", 3, 6 * 19}, Case{"flower", 3, 360}, Case{"clover", 1, 120}, Case{"cloud", 1, 110},
                 Case{"heart", 1, 96}, Case{"ghost", 1, 60}, Case{"ghost", 3, 180}, Case{"squircle", 1, 56},
                 Case{"blob", 1, 64}, Case{"ellipse", 1, 56}, Case{"circle", 0.01, 3}, Case{"blob", 0.5, 32}}) {
    std::optional<ShapeArgs> args;
    if (std::string_view(c.id) == "ellipse") args = ShapeArgs{90, 70};
    EXPECT_EQ(shapePoints(c.id, args, c.d).size(), c.count) << c.id << " at " << c.d;
  }
}

TEST(CharacterShapesTest, RimsStartWhereTheyShould) {
  Rim sun = shapePoints("sun", std::nullopt, 3);
  expectNear(sun[0], P2{0, -106}, "sun's first point");
  EXPECT_NEAR(std::hypot(sun[1].x, sun[1].y), 80, 1e-12);

  Rim circle = shapePoints("unknown", std::nullopt, 1);
  expectNear(circle[0], P2{100, 0}, "circle's first point");
  for (P2 p : circle) EXPECT_NEAR(std::hypot(p.x, p.y), 100, 1e-12);
  EXPECT_EQ(shapePoints("ellipse", std::nullopt, 1), circle);  // no half-axes: the circle

  Rim arch = shapePoints("arch", std::nullopt, 1);
  EXPECT_EQ(arch.front(), (P2{-84, 104}));
  EXPECT_EQ(arch.back(), (P2{-78, 111}));
  expectNear(arch[1], P2{-84, -14}, "arch's left foot of the half circle");
  expectNear(arch[12], P2{0, -98}, "arch's top");

  Rim ellipse = shapePoints("ellipse", ShapeArgs{90, 70}, 1);
  expectNear(ellipse[0], P2{90, 0}, "ellipse's right end");
  expectNear(ellipse[14], P2{0, 70}, "ellipse's bottom");

  // The flower's top petal reaches 56 + 50; between petals the floor of 46 or a crossing holds.
  Rim flower = shapePoints("flower", std::nullopt, 1);
  expectNear(flower[90], P2{0, -106}, "flower's top petal");
  for (P2 p : flower) EXPECT_GE(std::hypot(p.x, p.y), 46 - 1e-9);

  // A rounded hexagon: its bows never reach the vertex radius, and start just before the first vertex.
  Rim hex = shapePoints("hexagon", std::nullopt, 1);
  for (P2 p : hex) EXPECT_LT(std::hypot(p.x, p.y), 104);
  const double t = 20 / std::tan(4 * pi / 12);
  EXPECT_NEAR(hex[0].y, -104 + t * 0.5, 1e-9);  // cut back along the edge from the last vertex
  EXPECT_NEAR(hex[0].x, -t * std::sqrt(3) / 2, 1e-9);

  // The heart is smoothed twice: each point is the (1, 2, 1)/4 blend of the first pass.
  Rim heart = shapePoints("heart", std::nullopt, 1);
  EXPECT_NEAR(heart[0].x, 0, 1e-9);
  EXPECT_LT(heart[0].y, 0);
}

TEST(CharacterShapesTest, RadiusTables) {
  Rim circle = shapePoints("circle", std::nullopt, 3);
  auto table = radiusTable(circle, 360);
  ASSERT_EQ(table.size(), 360u);
  for (double r : table) {
    EXPECT_LE(r, 100 + 1e-12);
    EXPECT_GT(r, 99.9);
  }
  // A rim beside the origin: rays crossing it count, the others read 0.
  Rim aside{P2{50, -10}, P2{70, -10}, P2{70, 10}, P2{50, 10}};
  auto off = radiusTable(aside, 8);
  EXPECT_NEAR(off[0], 70, 1e-9);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(off[i], 0) << i;
  for (const Rim& degenerate : {Rim{}, Rim{P2{5, 5}}, Rim{P2{5, 5}, P2{5, 5}, P2{5, 5}}}) {
    for (double r : radiusTable(degenerate, 12)) EXPECT_EQ(r, 0);
  }
}

TEST(CharacterShapesTest, RingAndMeridianLevels) {
  auto fixed = ringLevels(true, 1);
  ASSERT_EQ(fixed.size(), 17u);
  EXPECT_EQ(fixed[1], 0.17);
  EXPECT_EQ(fixed[16], -0.94);
  EXPECT_EQ(ringLevels(false, 0.5).size(), 11u);
  auto computed = ringLevels(true, 1.0001);
  ASSERT_EQ(computed.size(), 17u);
  EXPECT_EQ(computed[15], std::sin(70 * pi / 180));
  EXPECT_EQ(computed[16], -std::sin(70 * pi / 180));
  EXPECT_EQ(ringLevels(false, 1.05).size(), 1u + 2 * 5);
  EXPECT_EQ(ringLevels(false, 3).size(), 1u + 2 * 15);

  EXPECT_EQ(meridianLevels(1).size(), 15u);
  auto m3 = meridianLevels(3);
  ASSERT_EQ(m3.size(), 43u);
  EXPECT_EQ(m3[21], 0);
  EXPECT_EQ(m3[0], -std::sin(76 * pi / 180));
  EXPECT_TRUE(std::is_sorted(m3.begin(), m3.end()));
}

TEST(CharacterShapesTest, RingsAndMeridiansInflateTheRim) {
  Rim circle = shapePoints("circle", std::nullopt, 1);  // 56 points
  auto rings = buildRings(circle, 80, false, 0.5);      // stride ceil(56/32) = 2
  ASSERT_EQ(rings.size(), 11u);
  ASSERT_EQ(rings[0].size(), 28u);
  EXPECT_EQ(rings[0][1], (P3{circle[2].x, circle[2].y, 0}));
  EXPECT_EQ(rings[1][0].z, 80 * 0.24);
  EXPECT_EQ(rings[1][0].x, 100 * std::sqrt(1 - 0.24 * 0.24));
  auto empty = buildRings(Rim{}, 80, true, 1);
  ASSERT_EQ(empty.size(), 17u);
  for (const auto& r : empty) EXPECT_TRUE(r.empty());

  auto table = radiusTable(circle, 360);
  auto meridians = buildMeridians(table, 80, 10, 1);
  ASSERT_EQ(meridians.size(), 10u);
  for (const auto& m : meridians) {
    ASSERT_EQ(m.size(), 32u);
    EXPECT_EQ(m.front(), (P3{0, 0, -80}));
    EXPECT_EQ(m[16], (P3{0, 0, 80}));
    EXPECT_EQ(m.back().z, 80 * -0.97);
  }
  // Meridian 0 runs along +x on the front and back down along −x.
  EXPECT_EQ(meridians[0][8].x, table[0]);
  EXPECT_EQ(meridians[0][8].z, 0);
  EXPECT_EQ(meridians[0][24].x, -table[180]);
  EXPECT_TRUE(buildMeridians(table, 80, 0, 1).empty());
  EXPECT_EQ(buildMeridians({}, 80, 2, 3).size(), 2u);
}

TEST(CharacterShapesTest, CatmullRomPassesThroughItsControls) {
  const Rim& ghost = GHOSTPTS();
  ASSERT_EQ(ghost.size(), 20u);
  expectNear(ghost[0], P2{-88, -28}, "ghost's left side");
  expectNear(ghost[4], P2{0, -116}, "ghost's top");
  EXPECT_EQ(ghost[19], (P2{-87, 8}));
  Rim flat = flattenCR(ghost, 9);
  ASSERT_EQ(flat.size(), 180u);
  for (std::size_t i = 0; i < ghost.size(); ++i) expectNear(flat[9 * i], ghost[i], "control point");
  EXPECT_TRUE(flattenCR({}, 9).empty());
  EXPECT_TRUE(flattenCR(ghost, 0).empty());
  EXPECT_EQ(ghostSteps(1), 3);
  EXPECT_EQ(ghostRim(2).size(), 120u);
}

TEST(CharacterShapesTest, GhostSkirtShearsAndWavesOnlyTheHem) {
  const Rim& ghost = GHOSTPTS();
  EXPECT_EQ(ghostSkirt(ghost, 0, 1234, 0), ghost);
  EXPECT_EQ(ghostRimDeformed(1, 0, 0, 0), ghostRim(1));
  Rim still = ghostSkirt(ghost, 0, 0, 1);
  for (std::size_t i = 0; i < ghost.size(); ++i) {
    if (ghost[i].y <= 40) {
      EXPECT_EQ(still[i], ghost[i]) << i;
    }
  }
  // The hem point (0, 103) at t = 0 and no lean: a = 0, so only x moves, by h·2·sin 0.9.
  EXPECT_EQ(still[14].y, 103);
  EXPECT_NEAR(still[14].x, 2 * std::sin(0.9), 1e-12);
  // Leaning right shears the lower body left, more toward the bottom.
  Rim lean = ghostSkirt(ghost, 1, 0, 1);
  EXPECT_LT(lean[10].x, ghost[10].x);
  EXPECT_NEAR(lean[9].x, 87 - 54 * std::pow(36.0 / 131, 1.25), 1e-12);
}

// While leaning, the trailing side of the hem lifts by 0.3·|lean|·(−sign(lean)·x' − 20)
// in proportion to its depth below the hem line; the leading side only waves.
TEST(CharacterShapesTest, GhostHemLiftsOnItsTrailingSide) {
  const Rim& ghost = GHOSTPTS();
  struct Case {
    std::size_t index;  // a hem control point
    double lean;
    double amount;
  };
  for (Case c : {Case{16, 0.8, 1}, Case{12, 0.8, 1}, Case{16, -0.8, 1}, Case{12, -0.8, 1}, Case{16, 0.5, 0.5},
                 Case{14, 1, 1}}) {
    const P2 p = ghost[c.index];
    const double t = 777;
    const double a = 0.011 * t + 0.05 * p.x, h = (p.y - 40) / 63, l = std::abs(c.lean);
    const double x = p.x - c.amount * c.lean * 54 * std::pow((p.y + 28) / 131, 1.25) +
                     c.amount * h * (7 * l + 2) * std::sin(a + 0.9);
    const double lift = c.amount * h * 0.3 * l * std::max(0.0, -(c.lean > 0 ? 1.0 : -1.0) * x - 20);
    const P2 got = ghostSkirt(ghost, c.lean, t, c.amount)[c.index];
    EXPECT_NEAR(got.x, x, 1e-9) << c.index << " lean " << c.lean;
    EXPECT_NEAR(got.y, p.y + c.amount * h * (9 * l + 3.5) * std::sin(a) - lift, 1e-9) << c.index << " lean " << c.lean;
    // The trailing side is the one opposite the lean: x < 0 when leaning right.
    EXPECT_EQ(lift > 0, c.lean * x < -20) << c.index << " lean " << c.lean;
  }
}

TEST(CharacterShapesTest, GlideCurve) {
  EXPECT_EQ(glideX(-1000), 0);
  EXPECT_EQ(glideX(9000), 0);
  EXPECT_EQ(glideX(1400), -1);
  EXPECT_EQ(glideX(4200), 1);
  EXPECT_EQ(glideX(11400), -1);
  EXPECT_EQ(glideX(700), -0.5);
  for (double t : {0.0, 1400.0, 4200.0, 7000.0, 8600.0, 10000.0, -8600.0}) EXPECT_EQ(glideV(t), 0) << t;
  EXPECT_DOUBLE_EQ(glideV(2800), 2 * 1.5 / 2800);
  EXPECT_EQ(glideLeanTarget(2800, 1000), 1);
  EXPECT_EQ(glideLeanTarget(700, 1000), -1);
  EXPECT_DOUBLE_EQ(glideLeanTarget(2800, 0.01), 0.01 * (3.0 / 2800) * 18);
  EXPECT_NEAR(GLIDE_LAG, 1 - std::exp(-1.0 / 36), 1e-17);
}

}  // namespace
}  // namespace kestrin
