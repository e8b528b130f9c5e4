#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "KestrinCharacter/CharacterEngine/Math.h"

namespace kestrin {
namespace {

TEST(CharacterMathTest, HashFiguresAndItsEdges) {
  EXPECT_EQ(hash01(0), 0);
  EXPECT_EQ(hash01(1), 0.4015517376828939);
  EXPECT_EQ(hash01(0.5), 0.09852513065561652);
  EXPECT_EQ(hash01(1.0004), hash01(1));  // both quantise to 1024
  EXPECT_EQ(hash01(std::numeric_limits<double>::infinity()), 0);
  EXPECT_EQ(hash01(-std::numeric_limits<double>::infinity()), 0);
  EXPECT_EQ(hash01(std::nan("")), 0);
  EXPECT_EQ(hash(1), 2 * 0.4015517376828939 - 1);
  // The 32-bit wrap: 2^32/1024 quantises to 2^32, which wraps to 0.
  EXPECT_EQ(hash01(4194304), 0);
  EXPECT_EQ(hash01(4194304 + 1), hash01(1));
  EXPECT_EQ(hash01(-4194304 + 1), hash01(1));
  for (double x : {-1e300, -3.3, 1e12, 12345.678, 1e300}) {
    EXPECT_GE(hash01(x), 0) << x;
    EXPECT_LT(hash01(x), 1) << x;
  }
}

TEST(CharacterMathTest, EasingCurves) {
  EXPECT_EQ(ease("spring", 1), 1.000360658525508);
  EXPECT_EQ(ease("snappy", 0.5), 0.875);
  EXPECT_EQ(ease("smooth", 0.5), 0.5);
  EXPECT_EQ(ease("anything", 0.5), 0.5);
  EXPECT_EQ(ease("smooth", 2), -4);  // not clamped
  EXPECT_EQ(ease("spring", 0), 0);
}

TEST(CharacterMathTest, Rounding) {
  struct Case {
    double x, r1, r2, r3;
  };
  for (auto c : {Case{0.05, 0.1, 0.05, 0.05}, Case{-0.05, 0, -0.05, -0.05}, Case{-1.25, -1.2, -1.25, -1.25},
                 Case{2.3456, 2.3, 2.35, 2.346}, Case{-2.3456, -2.3, -2.35, -2.346}}) {
    EXPECT_DOUBLE_EQ(q1(c.x), c.r1) << c.x;
    EXPECT_DOUBLE_EQ(q2(c.x), c.r2) << c.x;
    EXPECT_DOUBLE_EQ(q3(c.x), c.r3) << c.x;
  }
  EXPECT_EQ(q1(-0.25), -0.2);  // halves go up, also below zero
}

TEST(CharacterMathTest, MixHexReadsAndWritesColours) {
  struct Case {
    const char* a;
    const char* b;
    double t;
    const char* want;
  };
  for (auto c : {Case{"#ff0000", "#0000ff", 0.5, "#800080"}, Case{"#ABCDEF", "#000000", 0, "#abcdef"},
                 Case{"ABCDEF", "#000000", 0, "#0bcdef"}, Case{"#fff", "#000000", 0, "#000fff"},
                 Case{"#zzzzzz", "#ffffff", 0, "#000000"}, Case{"", "#ffffff", 0, "#000000"},
                 Case{"#", "#ffffff", 0, "#000000"}, Case{"#000000", "#ffffff", 1, "#ffffff"},
                 Case{"#000000", "#ffffff", 2, "#ffffff"}, Case{"#808080", "#ffffff", -1, "#010101"},
                 Case{"#ffffff", "#000000", 3, "#000000"}, Case{"x-1", "#000000", 0, "#ffffff"},
                 Case{"#+10", "#000000", 0, "#000010"}, Case{"#ff 000", "#000000", 0, "#000000"},
                 Case{"\xc3\xa9" "102030", "#000000", 0, "#102030"},
                 Case{"#fffffffffffffffff", "#000000", 0, "#000000"}}) {
    EXPECT_EQ(mixHex(c.a, c.b, c.t), c.want) << c.a << " " << c.b << " " << c.t;
  }
  EXPECT_EQ(mixHex("#000000", "#ffffff", std::nan("")), "#ffffff");
}

TEST(CharacterMathTest, HamiltonProductOfBasisAndGeneralQuaternions) {
  const Quat one{0, 0, 0, 1}, i{1, 0, 0, 0}, j{0, 1, 0, 0}, k{0, 0, 1, 0};
  struct Case {
    Quat a, b, want;
  };
  for (const Case& c : {Case{i, j, k}, Case{j, k, i}, Case{k, i, j}, Case{j, i, Quat{0, 0, -1, 0}},
                        Case{i, i, Quat{0, 0, 0, -1}}, Case{one, k, k}, Case{k, one, k},
                        Case{Quat{1, 2, 3, 4}, Quat{5, 6, 7, 8}, Quat{24, 48, 48, -6}},
                        Case{Quat{5, 6, 7, 8}, Quat{1, 2, 3, 4}, Quat{32, 32, 56, -6}}}) {
    const Quat got = qmul(c.a, c.b);
    EXPECT_EQ(got, c.want) << c.a.x << "," << c.a.y << "," << c.a.z << "," << c.a.w << " * " << c.b.x << ","
                           << c.b.y << "," << c.b.z << "," << c.b.w;
  }
}

TEST(CharacterMathTest, RotationAndProjection) {
  EXPECT_EQ(quatFromEuler(0, 0, 0), (Quat{0, 0, 0, 1}));
  P3 turned = rotQ(quatFromEuler(0, 0, 90), P3{1, 0, 0});
  EXPECT_NEAR(turned.x, 0, 1e-15);
  EXPECT_NEAR(turned.y, 1, 1e-15);
  EXPECT_NEAR(turned.z, 0, 1e-15);
  // The y turn acts first, then x: (0, 0, 1) turned 90° about y goes to +x
  // and stays there under the x turn.
  P3 yx = rotQ(quatFromEuler(90, 90, 0), P3{0, 0, 1});
  EXPECT_NEAR(yx.x, 1, 1e-15);
  EXPECT_NEAR(yx.y, 0, 1e-15);
  EXPECT_NEAR(yx.z, 0, 1e-15);
  // The composition is (Qz·Qx)·Qy.
  Quat q = quatFromEuler(10, 20, 30);
  const double h = 0.008726646259971648;
  Quat qx{std::sin(10 * h), 0, 0, std::cos(10 * h)}, qy{0, std::sin(20 * h), 0, std::cos(20 * h)},
      qz{0, 0, std::sin(30 * h), std::cos(30 * h)};
  Quat ref = qmul(qmul(qz, qx), qy);
  EXPECT_DOUBLE_EQ(q.x, ref.x);
  EXPECT_DOUBLE_EQ(q.y, ref.y);
  EXPECT_DOUBLE_EQ(q.z, ref.z);
  EXPECT_DOUBLE_EQ(q.w, ref.w);

  EXPECT_EQ(project(P3{1, 2, 310}, 2), (Projected{6.2e6, 12.4e6, 310, 6.2e6}));  // z·s = F
  EXPECT_EQ(project(P3{10, -20, 0}, 5), (Projected{10, -20, 0, 1}));
  Projected near = project(P3{10, 10, 310}, 1);
  EXPECT_EQ(near.k, 2);
  EXPECT_EQ(near.x, 20);
  EXPECT_EQ(near.z, 310);
}

TEST(CharacterMathTest, NoiseRhythms) {
  const double seed = 2, offset = 5.5;
  auto target = [&](double i) { return 2 * hash01(offset + ((i + 61.7 * seed) + 17.29)) - 1; };
  for (double i : {0.0, 3.0, 17.0}) {
    EXPECT_EQ(sacc(1100 * i, seed, offset), target(i - 1)) << i;  // a window starts at the previous target
    EXPECT_EQ(sacc(1100 * i + 140, seed, offset), target(i)) << i;
    EXPECT_EQ(sacc(1100 * i + 900, seed, offset), target(i)) << i;
  }
  const double period = 400;
  for (double i : {0.0, 1.0, 9.0}) {
    EXPECT_EQ(sn(period * i, seed, offset, period), 2 * hash01(offset + (61.7 * seed + i)) - 1);
    double mid = sn(period * i + period / 2, seed, offset, period);
    double a = 2 * hash01(offset + (61.7 * seed + i)) - 1, b = 2 * hash01(offset + (61.7 * seed + (i + 1))) - 1;
    EXPECT_DOUBLE_EQ(mid, (a + b) / 2);
  }
}

}  // namespace
}  // namespace kestrin
