#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "KestrinCharacter/CharacterEngine/Eyes.h"

namespace kestrin {
namespace {

EyePoints mirroredReversed(const EyePoints& pts) {
  EyePoints out{};
  for (int i = 0; i < EYE_N; ++i) out[EYE_N - 1 - i] = P2{-pts[i].x, pts[i].y};
  return out;
}

void expectNearEye(P2 got, P2 want, const std::string& what, double tol = 1e-9) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
}

const EyePoints& unit(const char* name) { return EYEUNIT().at(name); }

// Every unit shape, capsule and sized eye is an EyePoints: 60 points by its type.
static_assert(std::tuple_size_v<EyePoints> == 60);

TEST(CharacterEyesTest, CatalogueHoldsTheFiftySevenShapes) {
  std::set<std::string> want = {"star",   "sparkle", "diamond", "gem",    "wedge",   "tri",     "hexV",   "cross",
                                "plus",   "flower",  "lens",    "lensV",  "heart",   "ball",    "egg",    "sqr",
                                "beanL",  "beanR",   "dropL",   "dropR",  "blobL",   "blobR",   "dome",   "domeUp",
                                "lidL",   "lidR",    "bar",     "swooshL", "swooshR", "swoopL", "swoopR", "visorL",
                                "visorR", "fangL",   "fangR",   "venomL", "venomR"};
  for (int i = 1; i <= 5; ++i) {
    for (const char* stem : {"heroL", "heroR", "venomL", "venomR"}) want.insert(stem + std::to_string(i));
  }
  std::set<std::string> got;
  for (const auto& [name, pts] : EYEUNIT()) {
    got.insert(name);
    for (P2 p : pts) {
      EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << name;
      EXPECT_LE(std::abs(p.x), 1.3) << name;
      EXPECT_LE(std::abs(p.y), 1.3) << name;
    }
  }
  EXPECT_EQ(got.size(), 57u);
  EXPECT_EQ(got, want);
  EXPECT_EQ(EYEEXTENT().size(), 57u);
  // The 39 literal factors and the 20 numbered ones; "heroL"/"heroR" name no shape.
  EXPECT_EQ(EYESCALE().size(), 59u);
  EXPECT_EQ(EYESCALE().at("heroL"), 1.34);
  EXPECT_EQ(EYESCALE().at("venomR4"), 1.4);
  EXPECT_EQ(EYESCALE().at("sqr"), 1.04);
  EXPECT_EQ(EYEUNIT().count("heroL"), 0u);
  EXPECT_EQ(EYEFILL::iris, "#7FBF52");
}

TEST(CharacterEyesTest, ShapesHaveTheirFeatures) {
  for (int i = 0; i < EYE_N; ++i) expectNearEye(unit("ball")[i], P2{std::cos(2 * M_PI * i / 60), std::sin(2 * M_PI * i / 60)}, "ball");
  expectNearEye(unit("star")[45], P2{0, -1}, "star's top tip");
  expectNearEye(unit("tri")[15], P2{0, 1}, "tri points down");
  expectNearEye(unit("egg")[15], P2{0, 1}, "egg is widest at the bottom");
  expectNearEye(unit("egg")[45], P2{0, -0.74 / 1.26}, "egg's top");
  expectNearEye(unit("gem")[0], P2{std::sqrt(3) / 2, 0}, "gem's flat side");
  expectNearEye(unit("gem")[5], P2{std::cos(M_PI / 6), std::sin(M_PI / 6)}, "gem's corner");
  expectNearEye(unit("diamond")[0], P2{0.66, 0}, "diamond's side tip");
  // Profiles are normalised by their largest sample, so that sample lies on the unit circle.
  for (const char* name : {"plus", "cross", "star", "sqr", "heart", "wedge", "hexV", "flower", "beanL"}) {
    double most = 0;
    for (P2 p : unit(name)) most = std::max(most, std::hypot(p.x, p.y));
    EXPECT_NEAR(most, 1, 1e-15) << name;
  }
  expectNearEye(unit("plus")[15], P2{-unit("plus")[0].y, unit("plus")[0].x}, "plus arms alike");
  EXPECT_EQ(unit("plus")[0].y, 0);
  expectNearEye(unit("lensV")[0], P2{-unit("lens")[0].y, unit("lens")[0].x}, "lensV is lens turned");
  expectNearEye(unit("dome")[0], P2{1, -0.5}, "dome's flat top");
  expectNearEye(unit("dome")[20], P2{std::cos(20 * M_PI / 41), std::sin(20 * M_PI / 41) - 0.5}, "dome's arc");
  expectNearEye(unit("dome")[42], P2{2.0 / 19 - 1, -0.5}, "dome's straight edge");
  expectNearEye(unit("domeUp")[0], P2{1, 0.5}, "domeUp's flat bottom");
  EXPECT_EQ(EYEEXTENT().at("dome"), (std::pair<double, double>{1, 0.5}));
  EXPECT_EQ(EYEEXTENT().at("ball").first, 1);
  // "bar" is the capsule 2 × 0.66, ends of radius 0.33.
  EXPECT_EQ(unit("bar"), outline(2, 0.66));
}

TEST(CharacterEyesTest, RightShapesAreBuiltAsTheirRowsSay) {
  // One construction on the row: the right shape mirrors the left.
  for (const char* pair : {"hero1", "hero2", "hero3", "hero4", "hero5", "venom", "venom1", "venom2", "venom3",
                           "venom4", "venom5"}) {
    std::string stem(pair);
    std::string digits = stem.substr(stem.find_first_of("0123456789") == std::string::npos
                                         ? stem.size()
                                         : stem.find_first_of("0123456789"));
    std::string word = stem.substr(0, stem.size() - digits.size());
    EXPECT_EQ(EYEUNIT().at(word + "R" + digits), mirroredReversed(EYEUNIT().at(word + "L" + digits))) << pair;
  }
  EXPECT_EQ(unit("venomL1"), unit("venomL"));
  EXPECT_EQ(unit("venomR1"), unit("venomR"));
  // Two constructions: each built, not mirrored. A lid's arcs meet at (±1, 0);
  // the midpoint of the first arc is ¼·(1, 0) + ½·control + ¼·(−1, 0).
  struct Lid {
    const char* name;
    double a, b;
  };
  for (auto l : {Lid{"swooshL", 0.22, 1.5}, Lid{"swooshR", -0.22, 1.5}, Lid{"swoopL", 0.52, 0.5},
                 Lid{"swoopR", -0.52, 0.5}, Lid{"visorL", 0.1, 1.15}, Lid{"visorR", -0.1, 1.15},
                 Lid{"fangL", 0.02, 1.34}, Lid{"fangR", -0.02, 1.34}}) {
    const EyePoints& p = unit(l.name);
    EXPECT_EQ(p[0], (P2{1, 0})) << l.name;
    EXPECT_EQ(p[30], (P2{-1, 0})) << l.name;
    expectNearEye(p[15], P2{0.5 * l.a, 0.5 * l.b}, l.name);
  }
  expectNearEye(unit("lidL")[0], P2{std::cos(-20 * M_PI / 180) + 0.5 * std::sin(-20 * M_PI / 180),
                                 std::sin(-20 * M_PI / 180) - 0.5 * std::cos(-20 * M_PI / 180)},
             "lidL turned −20°");
  expectNearEye(unit("lidR")[0], P2{std::cos(20 * M_PI / 180) + 0.5 * std::sin(20 * M_PI / 180),
                                 std::sin(20 * M_PI / 180) - 0.5 * std::cos(20 * M_PI / 180)},
             "lidR turned 20°");
  // Profile pairs: the right profile at θ is the left one at π − θ.
  for (auto [l, r] : {std::pair{"beanL", "beanR"}, std::pair{"dropL", "dropR"}}) {
    for (int i = 0; i < EYE_N; ++i) {
      P2 left = unit(l)[(EYE_N + 30 - i) % EYE_N];
      expectNearEye(unit(r)[i], P2{-left.x, left.y}, std::string(r) + " " + std::to_string(i), 1e-7);
    }
  }
  EXPECT_NE(unit("blobR"), mirroredReversed(unit("blobL")));
}

TEST(CharacterEyesTest, CapsuleOutlines) {
  EXPECT_EQ(outline(0.1, 0.1), outline(0.4, 0.4));
  const EyePoints small = outline(0.4, 0.4);
  EXPECT_EQ(small[0], (P2{0.2, 0}));
  for (P2 p : small) EXPECT_NEAR(std::hypot(p.x, p.y), 0.2, 1e-12);
  EXPECT_GT(small[1].y, 0);  // clockwise on screen: downward first

  const EyePoints bar = outline(2, 0.66);
  EXPECT_EQ(bar[0], (P2{1, 0}));
  for (P2 p : bar) {
    if (std::abs(p.x) > 0.67) EXPECT_NEAR(std::hypot(std::abs(p.x) - 0.67, p.y), 0.33, 1e-12);
    else EXPECT_NEAR(std::abs(p.y), 0.33, 1e-12);
  }
  const EyePoints tall = outline(1, 3);
  EXPECT_EQ(tall[0], (P2{0.5, 0}));
  EXPECT_EQ(tall[30].x, -0.5);
}

TEST(CharacterEyesTest, OutlineCacheNeverHoldsMoreThan401) {
  std::size_t most = 0;
  bool emptied = false;
  for (int k = 0; k < 900; ++k) {
    const std::size_t before = outlineCacheSize();
    outline(10 + k * 0.001, 7);
    const std::size_t after = outlineCacheSize();
    if (before == 401) {
      EXPECT_EQ(after, 1u);  // the 402nd pair empties it and stays alone
      emptied = true;
    }
    most = std::max(most, after);
  }
  EXPECT_TRUE(emptied);
  EXPECT_EQ(most, 401u);
  const std::size_t now = outlineCacheSize();
  outline(10, 7.0 + 1e-9);
  outline(10, 7.0 + 1e-9);  // the same pair again is served from the cache
  EXPECT_EQ(outlineCacheSize(), now + 1);
  outline(std::nan(""), 1);  // never stored
  EXPECT_EQ(outlineCacheSize(), now + 1);
}

TEST(CharacterEyesTest, SizingAndMorphing) {
  const EyeNeutral neutral{20, 24, 30, 36};
  EyeStyleSpec plain;
  // Left eye: sqrt(30 · max(20, 12)) · 0.5 · 1.16, below the cap 0.52 · 100.
  const double base = eyeBase(neutral, -1, 20, 100, "ball", plain);
  EXPECT_DOUBLE_EQ(base, std::sqrt(30 * 20.0) * 0.5 * 1.16);
  EXPECT_DOUBLE_EQ(eyeBase(neutral, 1, 10, 100, "nothing", plain), std::sqrt(36 * (0.6 * 24)) * 0.5 * 1.2);
  EXPECT_DOUBLE_EQ(eyeBase(neutral, -1, 20, 10, "ball", plain), 10 * 0.52);  // capped

  EyeStyleSpec mono;
  mono.mono = true;
  mono.cap = 0.01;
  EXPECT_DOUBLE_EQ(eyeBase(neutral, -1, 20, 10, "ball", mono), base);  // mono ignores every cap
  EyeStyleSpec filled;
  filled.scleraFill = "#fff";
  EXPECT_DOUBLE_EQ(eyeBase(neutral, -1, 20, 100, "ball", filled), 1.55 * base);
  EXPECT_DOUBLE_EQ(eyeBase(neutral, -1, 20, 10, "ball", filled), 1.55 * 10 * 0.52);

  // The sized shape: the height ratio is capped at 1.15, and the factors multiply.
  const EyePoints ball = eyeShapePts(neutral, -1, "ball", 20, 60, 100, plain, 2, 1);
  EXPECT_DOUBLE_EQ(ball[0].x, 2 * base);
  EXPECT_DOUBLE_EQ(ball[15].y, 1.15 * base * unit("ball")[15].y);
  const EyeNeutral flat{20, 20, 0, 0};
  EXPECT_DOUBLE_EQ(eyeShapePts(flat, 1, "ball", 20, 0.5, 100, plain, 1, 1)[15].y,
                   0.5 * eyeBase(flat, 1, 20, 100, "ball", plain) * unit("ball")[15].y);

  // Missing names and "capsule" give the capsule of the eye's own size.
  EXPECT_EQ(eyeShapePts(neutral, -1, "nothing", 20, 30, 100, plain, 2, 2), outline(20, 30));
  EXPECT_EQ(eyePts(neutral, -1, "capsule", "capsule", 0.5, 20, 30, 100, plain, 1, 1), outline(20, 30));
  EyeStyleSpec barred;
  barred.sclera = "bar";
  EXPECT_EQ(eyePts(neutral, -1, "capsule", "capsule", 0.5, 20, 30, 100, barred, 1, 1),
            eyeShapePts(neutral, -1, "bar", 20, 30, 100, barred, 1, 1));

  const EyePoints from = eyeShapePts(neutral, 1, "star", 20, 30, 100, plain, 1, 1);
  const EyePoints to = eyeShapePts(neutral, 1, "heart", 20, 30, 100, plain, 1, 1);
  EXPECT_EQ(eyePts(neutral, 1, "star", "heart", 0.02, 20, 30, 100, plain, 1, 1), from);
  EXPECT_EQ(eyePts(neutral, 1, "star", "heart", 0.98, 20, 30, 100, plain, 1, 1), to);
  const EyePoints mid = eyePts(neutral, 1, "star", "heart", 0.5, 20, 30, 100, plain, 1, 1);
  for (int i = 0; i < EYE_N; ++i) {
    EXPECT_DOUBLE_EQ(mid[i].x, from[i].x + (to[i].x - from[i].x) * 0.5);
    EXPECT_DOUBLE_EQ(mid[i].y, from[i].y + (to[i].y - from[i].y) * 0.5);
  }
}

}  // namespace
}  // namespace kestrin
