#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "KestrinCharacter/CharacterEngine/Textures.h"

namespace kestrin {
namespace {

// A round body of reach 100, seen head-on without perspective.
TexCtx roundCtx(double t = 0, double density = 1) {
  TexCtx c;
  c.t = t;
  c.q = Quat{};
  c.persp = 0.0001;
  c.rim = std::vector<double>(360, 100);
  c.rk = SHELL_PROUD;
  c.bx = c.by = 1;
  c.sz = 100 * SHELL_PROUD;
  c.density = density;
  return c;
}

P3 cross(P3 a, P3 b) { return P3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

TEST(CharacterTextureTest, GoldbergShellCellsAndCorners) {
  const auto& s2 = goldbergShell(2);
  EXPECT_EQ(s2.size(), 42u);
  EXPECT_EQ(&goldbergShell(0), &s2);
  EXPECT_EQ(&goldbergShell(1), &s2);
  EXPECT_EQ(goldbergShell(3).size(), 92u);
  EXPECT_EQ(goldbergShell(8).size(), 642u);
  for (int m : {2, 3, 8}) {
    int pentagons = 0;
    for (const ShellCell& cell : goldbergShell(m)) {
      ASSERT_TRUE(cell.v.size() == 5 || cell.v.size() == 6) << m;
      if (cell.v.size() == 5) ++pentagons;
      for (std::size_t i = 0; i < cell.v.size(); ++i) {
        const P3 a = cell.v[i], b = cell.v[(i + 1) % cell.v.size()];
        // Counter-clockwise seen from outside: each turn a → b is positive about n.
        EXPECT_GT(dot(cross(P3{a.x - cell.n.x, a.y - cell.n.y, a.z - cell.n.z},
                            P3{b.x - cell.n.x, b.y - cell.n.y, b.z - cell.n.z}),
                      cell.n),
                  0);
      }
    }
    EXPECT_EQ(pentagons, 12) << m;
  }
  EXPECT_NEAR(goldbergShell(2)[0].n.x, ICO_V()[0].x, 1e-12);  // the first cell sits at the first vertex
  EXPECT_EQ(goldbergShell(2)[0].v.size(), 5u);
}

TEST(CharacterTextureTest, DensityIsBounded) {
  const std::size_t before = shellCacheSize();
  for (double d : {1000.0, 1e300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                   -5.0}) {
    const auto& cells = roundCtx(0, d).cells(9);
    EXPECT_LE(cells.size(), 10u * SHELL_MAX_SUBDIVISION * SHELL_MAX_SUBDIVISION + 2) << d;
  }
  EXPECT_LE(shellCacheSize(), before + 2);  // the cap and the 42-cell shell at most
  EXPECT_EQ(roundCtx(0, 0.2).cells(9).size(), 42u);  // round(1.8) = 2: below 3
}

TEST(CharacterTextureTest, PrimitivesCull) {
  TexCtx c = roundCtx();
  // Facing of a point on the sphere head-on is its z; find the latitudes that give the limits.
  auto at = [](double z) { return P3{std::sqrt(1 - z * z), 0, z}; };
  TexSink sink;
  c.poly(sink, {at(0.5), at(0.6), at(0.7)}, at(-0.041));
  EXPECT_TRUE(sink.ends.empty());
  EXPECT_FALSE(sink.outline());
  c.poly(sink, {at(0.5), at(0.6), at(0.7)}, at(-0.04));
  EXPECT_EQ(sink.ends, std::vector<int>{3});
  TexSink disc;
  c.disc(disc, at(0.07), 0.1);
  EXPECT_TRUE(disc.ends.empty());
  c.disc(disc, at(0.9), 0.1);
  EXPECT_EQ(disc.ends, std::vector<int>{16});
  c.disc(disc, at(0.9), 0.0001);  // a radius below 0.3 once projected
  EXPECT_EQ(disc.ends.size(), 1u);
}

TEST(CharacterTextureTest, LineSplitsFrontAndBack) {
  TexCtx c = roundCtx();
  // A meridian from the back over the front pole: front run and back runs.
  std::vector<P3> pts;
  for (int j = 0; j <= 48; ++j) pts.push_back(TexCtx::sp(0, std::numbers::pi * j / 24));
  TexSink front, back;
  c.line(front, pts, false, &back);
  EXPECT_EQ(front.ends.size(), 1u);
  EXPECT_GE(back.ends.size(), 1u);
  EXPECT_EQ(front.pts.size() % 2, 0u);
  // A single point in front leaves nothing behind.
  TexSink lone;
  c.line(lone, {P3{0, 0, 1}, P3{0, 0, -1}}, false);
  EXPECT_TRUE(lone.pts.empty());
  EXPECT_TRUE(lone.ends.empty());
}

TEST(CharacterTextureTest, CatalogueAndBuilders) {
  ASSERT_EQ(TEXTURES().size(), 10u);
  EXPECT_EQ(TEXTURE_BY_ID().size(), 10u);
  EXPECT_FALSE(TEXTURE_BY_ID().at("none")->build);
  EXPECT_TRUE(TEXTURE_BY_ID().at("none")->layers.empty());
  EXPECT_EQ(TEXTURE_BY_ID().at("ripple")->label, "Ripple grid");
  for (const TextureSpec& t : TEXTURES()) {
    if (!t.build) continue;
    std::vector<TexSink> sinks(t.layers.size());
    t.build(sinks, roundCtx(1.3));
    std::size_t runs = 0;
    for (const TexSink& s : sinks) runs += s.ends.size();
    EXPECT_GT(runs, 0u) << t.id;
    std::vector<TexSink> again(t.layers.size());
    t.build(again, roundCtx(1.3));
    for (std::size_t k = 0; k < sinks.size(); ++k) EXPECT_EQ(sinks[k].pts, again[k].pts) << t.id;
  }
  // "hex" draws the front half of its 642 cells.
  std::vector<TexSink> hex(1);
  TEXTURE_BY_ID().at("hex")->build(hex, roundCtx());
  EXPECT_GT(hex[0].ends.size(), 642u / 3);
  EXPECT_LT(hex[0].ends.size(), 642u);
  // "lightning" changes eight times a second.
  auto bolts = [](double t) {
    std::vector<TexSink> s(3);
    TEXTURE_BY_ID().at("lightning")->build(s, roundCtx(t));
    return s[1].pts;
  };
  EXPECT_EQ(bolts(1.0), bolts(1.12));
  EXPECT_NE(bolts(1.0), bolts(1.13));
}

}  // namespace
}  // namespace kestrin
