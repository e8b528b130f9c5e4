#pragma once
// The built-in character and its default configuration, as the module entry
// hands them to the view, for frame tests.
#include "KestrinCharacter/CharacterEngine/Avatar.h"
#include "KestrinCharacter/CharacterEngine/Registry.h"

namespace kestrin::frametest {

inline CharacterSpec builtinSpec() {
  return CharacterSpec("kestrin", "Kestrin", "ellipse", ShapeArgs{122.3, 122.3}, "#17191C", "#F5F6F4", 120, 120, 120,
                       EyeLayout{20, 50, 35, -7, 0, 0});
}

inline CharacterConfig builtinConfig() {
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
}

inline const MotionSpec& motion(std::string_view id) { return *MOTION_BY_ID().at(std::string(id)); }

inline RenderInput builtinInput(CharacterConfig config = builtinConfig()) {
  return RenderInput{std::move(config), EYE_STYLES().front(), std::nullopt, DragState{}};
}

// A ghost that glides with its skirt, drawn with the "hex" texture and a
// coloured slab topper of two ears, one with a hole.
inline CharacterSpec ghostSpec() {
  return CharacterSpec("ghost-test", "Ghost", "ghost", std::nullopt, "#d8dde6", "#101215", 100, 100, 90,
                       EyeLayout{18, 40, 34, -10, 0, 0}, std::nullopt, GlideSpec{30, true});
}

inline TopperSpec earsTopper() {
  TopperSpec t;
  t.id = "ears";
  t.label = "Ears";
  t.thickness = 10;
  t.loops.push_back(TopperLoop{{{-70, -80, 0}, {-40, -100, 0}, {-60, -160, 0}}, false});
  t.loops.push_back(TopperLoop{{{70, -80, 0}, {40, -100, 0}, {60, -160, 0}}, false});
  t.loops.push_back(TopperLoop{{{-58, -110, 0}, {-52, -130, 0}, {-48, -112, 0}}, true});
  return t;
}

inline RenderInput ghostInput() {
  CharacterConfig c = builtinConfig();
  c.characterId = "ghost-test";
  c.textureId = "hex";
  c.topperColor = "#c03030";
  return RenderInput{std::move(c), EYE_STYLES().front(), earsTopper(), DragState{}};
}

// Frames of a steady 60 Hz display up to `until` ms; returns the last.
inline Frame runTo(Avatar& a, double until, const RenderInput& input, double from = 0, double fps = 60) {
  Frame f;
  for (double t = from; t <= until + 1e-9; t += 1000 / fps) f = computeFrame(a, t, input);
  return f;
}

}  // namespace kestrin::frametest
