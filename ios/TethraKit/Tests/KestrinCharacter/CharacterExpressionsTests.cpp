#include <gtest/gtest.h>

#include "KestrinCharacter/CharacterEngine/Expressions.h"

namespace kestrin {
namespace {

Pose neutralWith(double w, double h, double sp, double py) {
  Pose p;
  p.widthLeft = p.widthRight = w;
  p.heightLeft = p.heightRight = h;
  p.spacing = sp;
  p.positionYLeft = p.positionYRight = py;
  return p;
}

TEST(CharacterExpressionsTest, FiftyPosesAndTheNeutralIsTheArgument) {
  Pose odd = neutralWith(22, 30, 64, -12);
  odd.headX = 3;
  odd.headY = -4;
  odd.headZ = 5;
  odd.positionXLeft = 1;
  odd.positionXRight = -1;
  odd.leftAngle = 2;
  odd.rightAngle = -2;
  odd.perspective = 0.5;
  auto table = buildExprs(odd);
  EXPECT_EQ(table.size(), 50u);
  EXPECT_EQ(table.at("neutral"), odd);
  for (const auto& [name, pose] : table) EXPECT_EQ(pose.perspective, 0.5) << name;
  // Head values replace, empty cells carry the neutral value over.
  EXPECT_EQ(table.at("perk").headX, 7);
  EXPECT_EQ(table.at("perk").headY, -4);
  EXPECT_EQ(table.at("scanRight").headX, 3);
  EXPECT_EQ(table.at("scanRight").headY, -30);
  EXPECT_EQ(buildExprs(odd), table);  // same pose, same table
}

TEST(CharacterExpressionsTest, RecipesApplyTheirFactorsAndOffsets) {
  const Pose n = neutralWith(20, 100, 60, -10);
  auto t = buildExprs(n);
  const Pose& perk = t.at("perk");
  EXPECT_EQ(perk.widthLeft, 20 * 1.05);
  EXPECT_EQ(perk.heightRight, 100 * 1.2);
  EXPECT_EQ(perk.spacing, 60 * 1.14);
  EXPECT_EQ(perk.positionYLeft, -12);
  EXPECT_EQ(perk.positionXLeft, 0);
  const Pose& sad = t.at("sad");
  EXPECT_EQ(sad.leftAngle, 12);
  EXPECT_EQ(sad.rightAngle, -12);
  EXPECT_EQ(sad.positionYRight, -6);
  const Pose& confused = t.at("confused");
  EXPECT_EQ(confused.heightLeft, 100 * 1.22);
  EXPECT_EQ(confused.heightRight, 100 * 0.78);
  EXPECT_EQ(t.at("peekRight").positionXRight, 34);
  EXPECT_EQ(t.at("angryHard").widthRight, 20 * 1.1);
  EXPECT_EQ(t.at("angryHard").leftAngle, -19);
  EXPECT_EQ(t.at("wideSmall").spacing, 60 * 1.22);
  EXPECT_EQ(t.at("nodUp"), [&] {
    Pose p = n;
    p.headX = 9;
    return p;
  }());
}

TEST(CharacterExpressionsTest, FloorsBindForSmallEyes) {
  struct Case {
    const char* name;
    double small, large;  // heights from neutral heights of 20 and of 100
  };
  auto t20 = buildExprs(neutralWith(30, 20, 60, 0));
  auto t100 = buildExprs(neutralWith(30, 100, 60, 0));
  for (auto c : {Case{"squintHappy", 10, 100 * 0.32}, Case{"drowsy", 9, 100 * 0.34}, Case{"drowsyLeft", 9, 100 * 0.34},
                 Case{"boredSide", 9, 100 * 0.42}, Case{"narrowSquint", 8, 100 * 0.4}, Case{"sleep", 6, 6},
                 Case{"sleepDrift", 6, 6}}) {
    EXPECT_EQ(t20.at(c.name).heightLeft, c.small) << c.name;
    EXPECT_EQ(t20.at(c.name).heightRight, c.small) << c.name;
    EXPECT_EQ(t100.at(c.name).heightLeft, c.large) << c.name;
    EXPECT_EQ(t100.at(c.name).heightRight, c.large) << c.name;
  }
  // A floor holds per side.
  Pose uneven = neutralWith(30, 20, 60, 0);
  uneven.heightRight = 100;
  EXPECT_EQ(buildExprs(uneven).at("squintHappy").heightLeft, 10);
  EXPECT_EQ(buildExprs(uneven).at("squintHappy").heightRight, 100 * 0.32);
}

TEST(CharacterExpressionsTest, MirrorPairsMirrorEachOther) {
  auto t = buildExprs(neutralWith(24, 32, 64, -8));
  const Pose n = t.at("neutral");
  for (auto [a, b] : {std::pair{"drowsyLeft", "drowsyRight"}, std::pair{"scanLeft", "scanRight"},
                      std::pair{"tiltLeft", "tiltRight"}, std::pair{"peekLeft", "peekRight"},
                      std::pair{"rollLeft", "rollRight"}, std::pair{"turnLeft", "turnRight"},
                      std::pair{"glanceLeft", "glanceRight"}, std::pair{"tiltCurious", "tiltCuriousR"},
                      std::pair{"sideEye", "sideEyeL"}, std::pair{"shakeL", "shakeR"},
                      std::pair{"wideTiltL", "wideTiltR"}}) {
    const Pose& l = t.at(a);
    const Pose& r = t.at(b);
    EXPECT_EQ(l.headX, r.headX) << a;
    EXPECT_EQ(l.headY, -r.headY) << a;
    EXPECT_EQ(l.headZ, -r.headZ) << a;
    EXPECT_EQ(l.positionXLeft - n.positionXLeft, -(r.positionXLeft - n.positionXLeft)) << a;
    EXPECT_EQ(l.heightLeft, r.heightRight) << a;
    EXPECT_EQ(l.heightRight, r.heightLeft) << a;
    EXPECT_EQ(l.widthLeft, r.widthLeft) << a;
    EXPECT_EQ(l.spacing, r.spacing) << a;
    EXPECT_EQ(l.positionYLeft, r.positionYLeft) << a;
  }
}

}  // namespace
}  // namespace kestrin
