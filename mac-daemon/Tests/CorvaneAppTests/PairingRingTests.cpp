// The pairing sphere's frames: the point table against values computed apart
// from this code, the speck counts of the code at both sides, the paired
// transition (lock, colours, circle, check) and a canvas that is not square.
#include <gtest/gtest.h>

#include <cmath>

#include "CorvaneApp/Dashboard/PairingRing.h"

namespace corvane::pairingringtest {

using namespace PairingRing;

constexpr double now0 = 820'000'000.25;  // a moment in 2026, seconds since 2001
const VornPairingSecret secret{0x5A3C'96E1'0F27ull};

std::size_t circles(const std::array<Level, levels>& ls) {
  std::size_t n = 0;
  for (const auto& l : ls) n += l.circles.size();
  return n;
}

TEST(PairingRing, TableStartsWithTheSeededPoints) {
  // Computed with an independent big-integer LCG from seed 0x0B5E55ED.
  const OrbPoint expected[] = {
      {-0.38168508958641767, 0.13019626647687696, 0.05883455694078133, 0.09615919103244219},
      {-0.15844394279625376, 0.8105451660866417, -0.16983973507952402, 0.18029337931451273},
      {0.12522329965826923, 0.07932201921239125, 0.0718148680575534, 0.40270448711629947},
  };
  const auto& table = orb();
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(table[i].x, expected[i].x, 1e-12) << i;
    EXPECT_NEAR(table[i].y, expected[i].y, 1e-12) << i;
    EXPECT_NEAR(table[i].z, expected[i].z, 1e-12) << i;
    EXPECT_NEAR(table[i].w, expected[i].w, 1e-12) << i;
  }
  for (const auto& p : table) {
    EXPECT_LE(p.x * p.x + p.y * p.y + p.z * p.z, 1 + 1e-12);
    EXPECT_GE(p.w, 0);
    EXPECT_LT(p.w, 1);
  }
  EXPECT_EQ(&orb(), &table);
}

TEST(PairingRing, EaseAndLock) {
  EXPECT_EQ(ease(-1), 0);
  EXPECT_EQ(ease(std::nan("")), 0);
  EXPECT_DOUBLE_EQ(ease(0.25), 0.125);
  EXPECT_DOUBLE_EQ(ease(0.5), 0.5);
  EXPECT_DOUBLE_EQ(ease(0.75), 0.875);
  EXPECT_EQ(ease(1), 1);
  EXPECT_EQ(ease(7), 1);
  EXPECT_EQ(lockAt(now0, std::nullopt), 0);
  EXPECT_EQ(lockAt(now0, now0 + 5), 0) << "a pairing moment still ahead counts as unpaired";
  // Frame times are large, so a difference of 0.65 s carries the rounding of their last bit.
  EXPECT_NEAR(lockAt(now0, now0 - 0.65), 0.5, 1e-6);
  EXPECT_EQ(lockAt(now0, now0 - 1.3001), 1);
  EXPECT_EQ(lockAt(100, 100 - 1.3), 1);
}

TEST(PairingRing, SpeckCountsFollowTheSide) {
  const auto bits = VornCode::bits(secret.value);
  const auto ones = static_cast<std::size_t>(std::count(bits.begin(), bits.end(), true));
  const auto zeros = bits.size() - ones;
  ASSERT_EQ(bits.size(), 72u);
  struct Case {
    double side;
    std::size_t anchor, one, zero;
  };
  for (const auto& c : {Case{340, 75, 27, 5}, Case{300, 58, 21, 3}}) {
    Frame f;
    frame(f, now0, secret, std::nullopt, c.side, c.side);
    EXPECT_TRUE(f.codeShown);
    EXPECT_EQ(circles(f.code), 4 * c.anchor + ones * c.one + zeros * c.zero) << c.side;
    EXPECT_EQ(circles(f.sphere), static_cast<std::size_t>(orbPoints));
    EXPECT_TRUE(f.check.empty());
  }
}

TEST(PairingRing, UnpairedFrameColoursAndBounds) {
  Frame f;
  frame(f, now0, secret, std::nullopt, 340, 340);
  EXPECT_EQ(f.lock, 0);
  for (int k = 0; k < levels; ++k) {
    const double b = k / 4.0;
    EXPECT_EQ(f.sphere[k].colour.form, Colour::Form::rgb);
    EXPECT_DOUBLE_EQ(f.sphere[k].colour.alpha, 0.6 + 0.4 * b);
    EXPECT_DOUBLE_EQ(f.code[k].colour.alpha, 0.75 + 0.25 * b);
    for (const auto& c : f.sphere[k].circles) EXPECT_DOUBLE_EQ(c.r, 0.3 + 0.45 * k / 4);
    for (const auto& c : f.code[k].circles) {
      EXPECT_GE(c.r, 0);
      EXPECT_LE(c.r, 0.3 + 0.45 * k / 4 + 1e-12);
      // Every speck stays inside the code field (radius 0.3·w) plus an anchor's own radius.
      EXPECT_LT(std::hypot(c.x - 170, c.y - 170), 0.3 * 340 * 1.0 + 10);
    }
  }
}

TEST(PairingRing, NoSecretDrawsTheSphereAlone) {
  Frame f;
  frame(f, now0, std::nullopt, std::nullopt, 340, 340);
  EXPECT_FALSE(f.codeShown);
  EXPECT_EQ(circles(f.code), 0u);
  EXPECT_EQ(circles(f.sphere), static_cast<std::size_t>(orbPoints));
}

TEST(PairingRing, ThePairedTransition) {
  struct Case {
    double since;  // seconds since pairing
    bool code, check;
    double fraction;
  };
  const Case cases[] = {
      {-1, true, false, 0},        // ahead: unpaired
      {0.3, true, false, 0},       // lock below 0.5
      {0.6499, true, false, 0},    // lock just below 0.5: still no check
      {0.975, true, true, 0.875},  // lock 0.875: fraction ease(0.75)
      {1.3001, false, true, 1},    // lock 1
      {60, false, true, 1},        // afterwards the picture stays
  };
  for (const auto& c : cases) {
    Frame f;
    frame(f, now0, secret, now0 - c.since, 340, 340);
    EXPECT_EQ(f.codeShown, c.code) << c.since;
    EXPECT_EQ(!f.check.empty(), c.check) << c.since;
    if (c.check) {
      EXPECT_NEAR(f.checkFraction, ease((f.lock - 0.5) * 2), 1e-12);
      EXPECT_NEAR(f.checkFraction, c.fraction, 1e-5) << c.since;
      EXPECT_DOUBLE_EQ(f.checkWidth, 0.024 * 340);
      EXPECT_DOUBLE_EQ(f.glowRadius, 0.02 * 340);
    }
    if (c.since > 0) EXPECT_EQ(f.sphere[0].colour.form, Colour::Form::hsv) << c.since;
  }
}

TEST(PairingRing, TheCheckIsDrawnAlongItsPolyline) {
  Frame full, half;
  frame(full, now0, std::nullopt, now0 - 2, 340, 340);
  const auto line = checkLine(340, {170, 170});
  ASSERT_EQ(full.check.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(full.check[i].x, line[i].x);
    EXPECT_DOUBLE_EQ(full.check[i].y, line[i].y);
  }
  EXPECT_NEAR(line[0].x, 170 - 0.5 * 74.8, 1e-9);
  EXPECT_NEAR(line[2].y, 170 - 0.34 * 74.8, 1e-9);
  // Fraction 0.5 (lock 0.75): the short stroke is done, the long one partly drawn.
  frame(half, now0, std::nullopt, now0 - 1.3 * 0.64644660940672627, 340, 340);
  ASSERT_NEAR(half.checkFraction, 0.5, 1e-5);
  ASSERT_EQ(half.check.size(), 3u);
  auto length = [](const std::vector<Point>& p) {
    double l = 0;
    for (std::size_t i = 1; i < p.size(); ++i) l += std::hypot(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y);
    return l;
  };
  EXPECT_NEAR(length(half.check) / length(full.check), half.checkFraction, 1e-9);
}

TEST(PairingRing, LockOneGathersEveryPointOnTheCircle) {
  Frame f;
  frame(f, now0, secret, now0 - 1.3001, 340, 340);
  ASSERT_EQ(f.lock, 1);
  EXPECT_EQ(circles(f.code), 0u);
  for (const auto& l : f.sphere)
    for (const auto& c : l.circles) EXPECT_NEAR(std::hypot(c.x - 170, c.y - 170), 0.62 * 0.44 * 340, 1e-9);
  for (int k = 0; k < levels; ++k) {
    EXPECT_EQ(f.sphere[k].colour.form, Colour::Form::hsv);
    EXPECT_NEAR(f.sphere[k].colour.a, 140.0 / 360, 1e-12) << "all green at lock 1";
    EXPECT_DOUBLE_EQ(f.sphere[k].colour.c, 0.3 + 0.35 * k / 4);
  }
}

TEST(PairingRing, TheFirstLockedFrameSwitchesToTheHueSet) {
  Frame f;
  frame(f, now0, secret, now0 - 1e-6, 340, 340);
  ASSERT_GT(f.lock, 0);
  ASSERT_LT(f.lock, 1e-9);
  for (int k = 0; k < levels; ++k) {
    EXPECT_EQ(f.sphere[k].colour.form, Colour::Form::hsv);
    EXPECT_NEAR(f.sphere[k].colour.a * 360, 205 - 15 * k / 4.0, 1e-6) << "still blue";
    EXPECT_EQ(f.sphere[k].colour.alpha, 1);
  }
}

TEST(PairingRing, DotsStayPutWhileSpecksMove) {
  // Two frames of one secret: the specks of each dot move, but all stay on that dot's disk.
  Frame a, b;
  frame(a, now0, secret, std::nullopt, 340, 340);
  frame(b, now0 + 0.5, secret, std::nullopt, 340, 340);
  EXPECT_EQ(circles(a.code), circles(b.code));
  bool moved = false;
  for (int k = 0; k < levels && !moved; ++k)
    moved = a.code[k].circles.size() != b.code[k].circles.size() ||
            (!a.code[k].circles.empty() && a.code[k].circles[0].x != b.code[k].circles[0].x);
  EXPECT_TRUE(moved);
  const auto dots = VornCode::dots(secret.value, [](int) { return 0.5; });
  for (const auto& frameLevels : {a.code, b.code})
    for (const auto& l : frameLevels)
      for (const auto& c : l.circles) {
        bool onADot = false;
        for (const auto& d : dots)
          onADot |= std::hypot(c.x - (170 + 102 * d.position.x), c.y - (170 + 102 * d.position.y)) <=
                    102 * d.radius + 1e-9;
        EXPECT_TRUE(onADot);
      }
}

TEST(PairingRing, ASpeckIsBornAtSizeZero) {
  // The speck (0, 0) starts a life where now + its phase is a whole number.
  const double phase = unit(0xD67411C46C86742Dull);
  Frame f;
  frame(f, std::ceil(now0) - phase, secret, std::nullopt, 340, 340);
  bool found = false;
  for (const auto& l : f.code)
    for (const auto& c : l.circles) found |= c.r < 1e-6;
  EXPECT_TRUE(found);
}

TEST(PairingRing, AWideCanvasKeepsItsCentreAndTakesRadiiFromItsWidth) {
  Frame f;
  frame(f, now0, std::nullopt, now0 - 1.3001, 400, 200);
  for (const auto& l : f.sphere)
    for (const auto& c : l.circles) EXPECT_NEAR(std::hypot(c.x - 200, c.y - 100), 0.62 * 0.44 * 400, 1e-9);
  EXPECT_DOUBLE_EQ(f.checkWidth, 0.024 * 400);
}

TEST(PairingRing, AReusedFrameKeepsItsStorage) {
  Frame f;
  frame(f, now0, secret, std::nullopt, 340, 340);
  const auto* sphereData = f.sphere[2].circles.data();
  const auto capacity = f.sphere[2].circles.capacity();
  for (int i = 0; i < 5 && f.sphere[2].circles.size() <= capacity; ++i) frame(f, now0, secret, std::nullopt, 340, 340);
  EXPECT_EQ(f.sphere[2].circles.data(), sphereData) << "the same frame time fills the same counts in place";
  EXPECT_EQ(f.dotsOf, secret.value);
}

TEST(PairingRing, AccessibleNames) {
  EXPECT_EQ(accessibleName(false), "Pairing cloud");
  EXPECT_EQ(accessibleName(true), "Connected");
}

}  // namespace corvane::pairingringtest
