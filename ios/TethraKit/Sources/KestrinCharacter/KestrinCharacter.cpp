#include "KestrinCharacter/KestrinCharacter.h"

namespace kestrin {

std::string_view builtinImpressionCatalogue() {
  static constexpr std::string_view text =
#include "KestrinCharacter/BuiltinImpressions.inc"
      ;
  return text;
}

const CharacterSpec& KestrinCharacter::spec() {
  static const CharacterSpec s("kestrin", "Kestrin", "ellipse", ShapeArgs{122.3, 122.3}, "#17191C", "#F5F6F4", 120, 120,
                               120, EyeLayout{20, 50, 35, -7, 0, 0});
  return s;
}

const CharacterConfig& KestrinCharacter::config() {
  static const CharacterConfig c = [] {
    CharacterConfig c;
    c.characterId = "kestrin";
    c.eyeStyleId = "plain";
    c.motionId = "curious";
    c.topperId = "none";
    c.surfaceId = "solid";
    c.textureId = "none";
    c.size = 1.01;
    c.stretchX = c.stretchY = c.depth = 1;
    c.perspective = 1.13;
    c.turn = -25;
    c.tilt = 4;
    c.lean = 0;
    c.bodyColor = "#17191C";
    c.lightColor = "#ffffff";
    c.shadowColor = "#000000";
    c.shine = 0.12;
    c.shadow = 1;
    c.lightX = -0.2;
    c.lightY = -0.26;
    c.lightSpread = 1.35;
    c.gloss = 0;
    c.rim = 0;
    c.rimColor = "#ffffff";
    c.eyeColor = "#F5F6F4";
    c.irisColor = "#7FBF52";
    c.pupilColor = "#0B0D10";
    c.glintColor = "#FFFFFF";
    c.eyeWidth = c.eyeHeight = 1;
    c.eyeSpacing = 1.08;
    c.eyeRaise = 15;
    c.eyeAngle = 0;
    c.irisSize = c.pupilSize = c.glintSize = 1;
    c.eyeMorph = false;
    c.speed = 1;
    c.motionAmount = 1;
    c.blink = true;
    c.blinkRate = 1;
    c.flush = true;
    c.glide = true;
    c.topperSize = c.topperSpread = c.topperHeight = 1;
    c.topperAcross = c.topperLift = c.topperTilt = 0;
    c.topperDepth = 0.2;
    c.topperColor = "";
    c.textureWidth = c.textureOpacity = c.textureDensity = 1;
    return c;
  }();
  return c;
}

const std::shared_ptr<const BakedImpression>& KestrinCharacter::impression() {
  // The rim one step above 122.3, as the catalogue was laid out for.
  static const std::shared_ptr<const BakedImpression> imp = std::make_shared<const BakedImpression>(
      builtinImpressionCatalogue(), "none", 122.30000000000001, 1, 1, 1, 1, "#f5f6f4");
  return imp;
}

}  // namespace kestrin
