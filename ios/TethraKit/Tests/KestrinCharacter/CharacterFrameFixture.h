#pragma once
// The built-in character and its default configuration, as the module entry
// hands them to the view, for frame tests.
#include "KestrinCharacter/CharacterEngine/Avatar.h"
#include "KestrinCharacter/CharacterEngine/Registry.h"
#include "KestrinCharacter/KestrinCharacter.h"

namespace kestrin::frametest {

inline CharacterSpec builtinSpec() { return KestrinCharacter::spec(); }

inline CharacterConfig builtinConfig() { return KestrinCharacter::config(); }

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
