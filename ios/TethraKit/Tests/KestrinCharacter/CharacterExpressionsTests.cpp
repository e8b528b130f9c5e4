#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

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

// The recipe table as a designer writes it: head values, factors (×), floors,
// offsets. The built poses are read back into this form and compared.
const char* const recipeTable = R"(`neutral` |  |  |  |  |  |  |  |  | 
`perk` | 7 |  |  | ×1.05 | ×1.2 | ×1.14 |  | -2 | 
`squintHappy` | 4 |  |  | ×1.2 | ×0.32, at least 10 |  |  | +3 | -9 / +9
`drowsy` | -5 |  |  |  | ×0.34, at least 9 |  |  | +2 | 
`drowsyLeft` | -3 | 7 | -11 |  | ×0.34, at least 9 |  |  | +2 | 
`drowsyRight` | -3 | -7 | 11 |  | ×0.34, at least 9 |  |  | +2 | 
`scanRight` |  | -30 | -3 |  |  |  |  |  | 
`scanLeft` |  | 30 | 3 |  |  |  |  |  | 
`scanUp` | 16 |  |  |  | ×1.08 |  |  |  | 
`sleep` | -9 |  |  | ×1.15 | 6 |  |  | +5 | 
`sleepDrift` | -11 | 9 | -5 | ×1.15 | 6 |  |  | +5 | 
`tiltLeft` |  | 6 | -8 |  |  |  |  |  | 
`tiltRight` |  | -6 | 8 |  |  |  |  |  | 
`peekRight` |  | -10 |  |  |  |  | +34 |  | 
`peekLeft` |  | 10 |  |  |  |  | -34 |  | 
`rollLeft` |  | 24 | -14 |  |  |  |  |  | 
`rollRight` |  | -24 | 14 |  |  |  |  |  | 
`turnRight` | 4 | -24 | -5 |  |  |  |  |  | 
`turnLeft` | 4 | 24 | 5 |  |  |  |  |  | 
`wobble` |  |  | 10 |  | ×0.7 |  |  |  | 
`glanceRight` |  | -16 | -2 |  |  |  | +2 |  | 
`glanceLeft` |  | 16 | 2 |  |  |  | -2 |  | 
`lookUp` | 13 | 9 |  |  | ×0.92 |  |  | -3 | 
`attentive` | 3 |  |  | ×1.08 | ×1.12 | ×1.06 |  |  | 
`tiltCurious` | 5 | -7 | 9 |  | ×1.15 / ×0.95 |  |  |  | 
`shyAway` |  | 14 |  |  | ×0.78 |  | -6 | +2 | 
`shyPeek` |  | -5 |  |  | ×1.05 |  |  |  | 
`sad` | -7 |  |  |  | ×0.72 |  |  | +4 | +12 / -12
`sadLower` | -11 | 8 | -4 |  | ×0.6 |  |  | +6 | +12 / -12
`angry` | -4 |  |  | ×1.06 | ×0.8 | ×0.94 |  |  | -15 / +15
`angryHard` | -7 |  |  | ×1.1 | ×0.6 | ×0.9 |  |  | -19 / +19
`surprised` | 8 |  |  | ×1.18 | ×1.5 | ×1.12 |  | -3 | 
`confused` | 3 | -9 | 13 |  | ×1.22 / ×0.78 |  |  |  | 
`confusedFlip` | 2 | 8 | -11 |  | ×0.8 / ×1.2 |  |  |  | 
`tiltCuriousR` | 5 | 7 | -9 |  | ×0.95 / ×1.15 |  |  |  | 
`yawnWide` | -13 |  |  | ×1.1 | ×1.55 |  |  | +2 | 
`boredSide` |  | 13 | 7 |  | ×0.42, at least 9 |  | +8 |  | 
`narrowSquint` |  |  |  | ×1.12 | ×0.4, at least 8 |  |  |  | 
`sideEye` |  | -7 |  |  | ×0.88 |  | +13 |  | 
`sideEyeL` |  | 7 |  |  | ×0.88 |  | -13 |  | 
`nodDown` | -16 |  |  |  | ×0.9 |  |  |  | 
`nodUp` | 9 |  |  |  |  |  |  |  | 
`lookDown` | -15 |  |  |  | ×0.85 |  |  | +3 | 
`shakeL` |  | 20 | 3 |  |  |  |  |  | 
`shakeR` |  | -20 | -3 |  |  |  |  |  | 
`wide` | 5 |  |  | ×1.1 | ×1.18 | ×1.3 |  |  | 
`widePop` | 8 |  |  | ×1.18 | ×1.34 | ×1.38 |  |  | 
`wideTiltL` |  | 7 | -9 |  | ×1.18 | ×1.3 |  |  | 
`wideTiltR` |  | -7 | 9 |  | ×1.18 | ×1.3 |  |  | 
`wideSmall` |  |  |  | ×0.9 | ×0.82 | ×1.22 |  |  | )";

std::string cellNumber(double v, bool signedOffset) {
  char buf[32];
  std::snprintf(buf, sizeof buf, signedOffset ? "%+.10g" : "%.10g", v);
  return buf;
}

std::string trimmed(std::string s) {
  auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::vector<std::string> cellsOf(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream in(line);
  std::string cell;
  while (std::getline(in, cell, '|')) cells.push_back(trimmed(cell));
  while (cells.size() < 10) cells.push_back("");
  return cells;
}

TEST(CharacterExpressionsTest, TableMatchesTheRecipes) {
  Pose big;  // heights large enough that no floor binds
  big.widthLeft = big.widthRight = 1;
  big.heightLeft = big.heightRight = 1000;
  big.spacing = 1;
  Pose small = big;  // heights small enough that every floor binds
  small.heightLeft = small.heightRight = 1;
  auto a = buildExprs(big);
  auto b = buildExprs(small);
  std::stringstream lines(recipeTable);
  std::string line;
  std::size_t rows = 0;
  while (std::getline(lines, line)) {
    auto want = cellsOf(line);
    const std::string name = want[0].substr(1, want[0].size() - 2);
    ASSERT_TRUE(a.count(name)) << name;
    const Pose& p = a.at(name);
    const Pose& q = b.at(name);
    std::vector<std::string> got(10);
    got[0] = want[0];
    if (p.headX != 0) got[1] = cellNumber(p.headX, false);
    if (p.headY != 0) got[2] = cellNumber(p.headY, false);
    if (p.headZ != 0) got[3] = cellNumber(p.headZ, false);
    EXPECT_EQ(p.widthLeft, p.widthRight) << name;
    if (p.widthLeft != 1) got[4] = "×" + cellNumber(p.widthLeft, false);
    const double hl = p.heightLeft / 1000, hr = p.heightRight / 1000;
    if (p.heightLeft == q.heightLeft) {
      EXPECT_EQ(p.heightLeft, p.heightRight) << name;
      got[5] = cellNumber(p.heightLeft, false);
    } else if (hl != hr) {
      got[5] = "×" + cellNumber(hl, false) + " / ×" + cellNumber(hr, false);
    } else if (hl != 1) {
      got[5] = "×" + cellNumber(hl, false);
      if (q.heightLeft != hl) got[5] += ", at least " + cellNumber(q.heightLeft, false);
    }
    if (p.spacing != 1) got[6] = "×" + cellNumber(p.spacing, false);
    EXPECT_EQ(p.positionXLeft, p.positionXRight) << name;
    EXPECT_EQ(p.positionYLeft, p.positionYRight) << name;
    if (p.positionXLeft != 0) got[7] = cellNumber(p.positionXLeft, true);
    if (p.positionYLeft != 0) got[8] = cellNumber(p.positionYLeft, true);
    if (p.leftAngle != 0 || p.rightAngle != 0)
      got[9] = cellNumber(p.leftAngle, true) + " / " + cellNumber(p.rightAngle, true);
    EXPECT_EQ(got, want) << name;
    EXPECT_EQ(p.perspective, 1) << name;
    ++rows;
  }
  EXPECT_EQ(rows, 50u);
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
