#include "KestrinCharacter/CharacterEngine/Expressions.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace kestrin {

namespace {

struct ExprRecipe {
  const char* name;
  std::optional<double> headX{}, headY{}, headZ{};
  std::optional<double> widths{};                 // factor on both widths
  std::optional<double> heightL{}, heightR{};     // factors per side
  std::optional<double> heightFloor{};            // the smallest each height may become
  std::optional<double> heights{};                // replaces both heights
  std::optional<double> spacing{};                // factor
  std::optional<double> posX{}, posY{};           // offsets on both sides
  std::optional<double> angleL{}, angleR{};       // offsets per side
};

const std::vector<ExprRecipe>& exprRecipes() {
  static const std::vector<ExprRecipe> recipes = [] {
    std::vector<ExprRecipe> r;
    r.push_back({.name = "neutral"});
    r.push_back({.name = "perk", .headX = 7, .widths = 1.05, .heightL = 1.2, .heightR = 1.2, .spacing = 1.14,
                 .posY = -2});
    r.push_back({.name = "squintHappy", .headX = 4, .widths = 1.2, .heightL = 0.32, .heightR = 0.32,
                 .heightFloor = 10, .posY = 3, .angleL = -9, .angleR = 9});
    r.push_back({.name = "drowsy", .headX = -5, .heightL = 0.34, .heightR = 0.34, .heightFloor = 9, .posY = 2});
    r.push_back({.name = "drowsyLeft", .headX = -3, .headY = 7, .headZ = -11, .heightL = 0.34, .heightR = 0.34,
                 .heightFloor = 9, .posY = 2});
    r.push_back({.name = "drowsyRight", .headX = -3, .headY = -7, .headZ = 11, .heightL = 0.34, .heightR = 0.34,
                 .heightFloor = 9, .posY = 2});
    r.push_back({.name = "scanRight", .headY = -30, .headZ = -3});
    r.push_back({.name = "scanLeft", .headY = 30, .headZ = 3});
    r.push_back({.name = "scanUp", .headX = 16, .heightL = 1.08, .heightR = 1.08});
    r.push_back({.name = "sleep", .headX = -9, .widths = 1.15, .heights = 6, .posY = 5});
    r.push_back({.name = "sleepDrift", .headX = -11, .headY = 9, .headZ = -5, .widths = 1.15, .heights = 6,
                 .posY = 5});
    r.push_back({.name = "tiltLeft", .headY = 6, .headZ = -8});
    r.push_back({.name = "tiltRight", .headY = -6, .headZ = 8});
    r.push_back({.name = "peekRight", .headY = -10, .posX = 34});
    r.push_back({.name = "peekLeft", .headY = 10, .posX = -34});
    r.push_back({.name = "rollLeft", .headY = 24, .headZ = -14});
    r.push_back({.name = "rollRight", .headY = -24, .headZ = 14});
    r.push_back({.name = "turnRight", .headX = 4, .headY = -24, .headZ = -5});
    r.push_back({.name = "turnLeft", .headX = 4, .headY = 24, .headZ = 5});
    r.push_back({.name = "wobble", .headZ = 10, .heightL = 0.7, .heightR = 0.7});
    r.push_back({.name = "glanceRight", .headY = -16, .headZ = -2, .posX = 2});
    r.push_back({.name = "glanceLeft", .headY = 16, .headZ = 2, .posX = -2});
    r.push_back({.name = "lookUp", .headX = 13, .headY = 9, .heightL = 0.92, .heightR = 0.92, .posY = -3});
    r.push_back({.name = "attentive", .headX = 3, .widths = 1.08, .heightL = 1.12, .heightR = 1.12,
                 .spacing = 1.06});
    r.push_back({.name = "tiltCurious", .headX = 5, .headY = -7, .headZ = 9, .heightL = 1.15, .heightR = 0.95});
    r.push_back({.name = "shyAway", .headY = 14, .heightL = 0.78, .heightR = 0.78, .posX = -6, .posY = 2});
    r.push_back({.name = "shyPeek", .headY = -5, .heightL = 1.05, .heightR = 1.05});
    r.push_back({.name = "sad", .headX = -7, .heightL = 0.72, .heightR = 0.72, .posY = 4, .angleL = 12,
                 .angleR = -12});
    r.push_back({.name = "sadLower", .headX = -11, .headY = 8, .headZ = -4, .heightL = 0.6, .heightR = 0.6,
                 .posY = 6, .angleL = 12, .angleR = -12});
    r.push_back({.name = "angry", .headX = -4, .widths = 1.06, .heightL = 0.8, .heightR = 0.8, .spacing = 0.94,
                 .angleL = -15, .angleR = 15});
    r.push_back({.name = "angryHard", .headX = -7, .widths = 1.1, .heightL = 0.6, .heightR = 0.6, .spacing = 0.9,
                 .angleL = -19, .angleR = 19});
    r.push_back({.name = "surprised", .headX = 8, .widths = 1.18, .heightL = 1.5, .heightR = 1.5, .spacing = 1.12,
                 .posY = -3});
    r.push_back({.name = "confused", .headX = 3, .headY = -9, .headZ = 13, .heightL = 1.22, .heightR = 0.78});
    r.push_back({.name = "confusedFlip", .headX = 2, .headY = 8, .headZ = -11, .heightL = 0.8, .heightR = 1.2});
    r.push_back({.name = "tiltCuriousR", .headX = 5, .headY = 7, .headZ = -9, .heightL = 0.95, .heightR = 1.15});
    r.push_back({.name = "yawnWide", .headX = -13, .widths = 1.1, .heightL = 1.55, .heightR = 1.55, .posY = 2});
    r.push_back({.name = "boredSide", .headY = 13, .headZ = 7, .heightL = 0.42, .heightR = 0.42, .heightFloor = 9,
                 .posX = 8});
    r.push_back({.name = "narrowSquint", .widths = 1.12, .heightL = 0.4, .heightR = 0.4, .heightFloor = 8});
    r.push_back({.name = "sideEye", .headY = -7, .heightL = 0.88, .heightR = 0.88, .posX = 13});
    r.push_back({.name = "sideEyeL", .headY = 7, .heightL = 0.88, .heightR = 0.88, .posX = -13});
    r.push_back({.name = "nodDown", .headX = -16, .heightL = 0.9, .heightR = 0.9});
    r.push_back({.name = "nodUp", .headX = 9});
    r.push_back({.name = "lookDown", .headX = -15, .heightL = 0.85, .heightR = 0.85, .posY = 3});
    r.push_back({.name = "shakeL", .headY = 20, .headZ = 3});
    r.push_back({.name = "shakeR", .headY = -20, .headZ = -3});
    r.push_back({.name = "wide", .headX = 5, .widths = 1.1, .heightL = 1.18, .heightR = 1.18, .spacing = 1.3});
    r.push_back({.name = "widePop", .headX = 8, .widths = 1.18, .heightL = 1.34, .heightR = 1.34, .spacing = 1.38});
    r.push_back({.name = "wideTiltL", .headY = 7, .headZ = -9, .heightL = 1.18, .heightR = 1.18, .spacing = 1.3});
    r.push_back({.name = "wideTiltR", .headY = -7, .headZ = 9, .heightL = 1.18, .heightR = 1.18, .spacing = 1.3});
    r.push_back({.name = "wideSmall", .widths = 0.9, .heightL = 0.82, .heightR = 0.82, .spacing = 1.22});
    return r;
  }();
  return recipes;
}

double floored(double v, const std::optional<double>& floor) { return floor ? std::max(v, *floor) : v; }

}  // namespace

std::map<std::string, Pose> buildExprs(const Pose& neutral) {
  std::map<std::string, Pose> table;
  for (const ExprRecipe& r : exprRecipes()) {
    Pose p = neutral;
    if (r.headX) p.headX = *r.headX;
    if (r.headY) p.headY = *r.headY;
    if (r.headZ) p.headZ = *r.headZ;
    if (r.widths) {
      p.widthLeft *= *r.widths;
      p.widthRight *= *r.widths;
    }
    if (r.heightL) p.heightLeft = floored(p.heightLeft * *r.heightL, r.heightFloor);
    if (r.heightR) p.heightRight = floored(p.heightRight * *r.heightR, r.heightFloor);
    if (r.heights) {
      p.heightLeft = *r.heights;
      p.heightRight = *r.heights;
    }
    if (r.spacing) p.spacing *= *r.spacing;
    if (r.posX) {
      p.positionXLeft += *r.posX;
      p.positionXRight += *r.posX;
    }
    if (r.posY) {
      p.positionYLeft += *r.posY;
      p.positionYRight += *r.posY;
    }
    if (r.angleL) p.leftAngle += *r.angleL;
    if (r.angleR) p.rightAngle += *r.angleR;
    table.emplace(r.name, p);
  }
  return table;
}

}  // namespace kestrin
