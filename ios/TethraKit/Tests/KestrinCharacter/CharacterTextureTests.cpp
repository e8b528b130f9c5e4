#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>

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

// Every row as "id|label|base|layer;layer", a layer as name,kind,fill,stroke,w,op.
constexpr const char* textureTable = R"(none|None||
hex|Hex|#d8201c|Lines,poly,,#0b0d10,0.9,1
camo|Camo|#3f4636|Mid,poly,#5e6a46,,1,1;Shadow,poly,#20241b,,1,1;Sand,poly,#8c8b63,,1,1
wire|Wire|#0b1a22|Far side,line,,#1f6e78,0.9,0.55;Grid,line,,#3be0ce,1.1,1;Nodes,poly,#3be0ce,,1,0.9
lava|Lava|#1a0d0a|Crust,poly,#31160f,,1,1;Ember,poly,#b3300f,,1,1;Flow,poly,#f2892b,,1,1;Core,poly,#ffe28a,,1,1
nebula|Nebula|#0b0a1c|Deep,poly,#2b1c4a,,1,0.9;Cloud,poly,#7b3e8f,,1,0.75;Glow,poly,#d96ba0,,1,0.6;Stars,poly,#fff6d8,,1,1
lightning|Lightning|#0a0a14|Glow,line,,#3b4e8f,5,0.55;Bolt,line,,#cfe0ff,1.6,1;Strike,poly,#ffffff,,1,1
plasma|Plasma|#12002a|Deep,poly,#3b0f6b,,1,1;Mid,poly,#8b1e8c,,1,1;Hot,poly,#e0457b,,1,1;Core,poly,#ffd166,,1,1
ripple|Ripple grid|#08131c|Far side,line,,#1c4e66,1,0.6;Grid,line,,#5cd2f0,1.3,1
strobe|Strobe|#0b0b0f|Off,poly,#1e2228,,1,1;Dim,poly,#6e7a88,,1,1;Lit,poly,#f5f8fa,,1,1)";

std::string rowOf(const TextureSpec& t) {
  std::ostringstream out;
  out << t.id << '|' << t.label << '|' << t.base << '|';
  for (std::size_t k = 0; k < t.layers.size(); ++k) {
    const TextureLayerSpec& l = t.layers[k];
    out << (k ? ";" : "") << l.name << ',' << l.kind << ',' << l.fill << ',' << l.stroke << ',' << l.w << ','
        << l.op;
  }
  return out.str();
}

TEST(CharacterTextureTest, CatalogueRowsInOrder) {
  std::istringstream table(textureTable);
  std::string want;
  std::size_t i = 0;
  while (std::getline(table, want)) {
    ASSERT_LT(i, TEXTURES().size());
    EXPECT_EQ(rowOf(TEXTURES()[i]), want);
    EXPECT_EQ(TEXTURE_BY_ID().at(TEXTURES()[i].id), &TEXTURES()[i]);
    ++i;
  }
  EXPECT_EQ(i, TEXTURES().size());
}

// A camouflage cell goes to sand above 1.15, mid above −0.1 and shadow below
// −1.5; between shadow and mid it is left out and the body colour shows.
TEST(CharacterTextureTest, CamoLeavesTheGapBetweenShadowAndMidUndrawn) {
  const TexCtx ctx = roundCtx();
  std::vector<std::size_t> want(3, 0);
  std::size_t gap = 0;
  for (const ShellCell& cell : ctx.cells(9)) {
    TexSink probe;
    ctx.poly(probe, cell.v, cell.n);
    if (probe.ends.empty()) continue;  // turned away: nowhere
    const double f = TexCtx::noise(cell.n, 3.1);
    if (f > 1.15) ++want[2];
    else if (f > -0.1) ++want[0];
    else if (f < -1.5) ++want[1];
    else ++gap;
  }
  ASSERT_GT(gap, 0u);
  ASSERT_GT(want[1], 0u);
  std::vector<TexSink> sinks(3);
  TEXTURE_BY_ID().at("camo")->build(sinks, ctx);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(sinks[k].ends.size(), want[k]) << k;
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
