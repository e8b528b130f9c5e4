#pragma once
// The living state of one drawn character and everything it is drawn from:
// the cached body geometry (rings, meridians and the rim's radius table), the
// playback of a motion (steps, pose blend, blink, ambient drift, hop, glide
// and flush levels) on the avatar's own fixed-tick clock, the camera that
// surface features are wrapped with, and the eye geometry.
//
// Everything here runs on the view's thread only; the caches are plain maps.
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "KestrinCharacter/CharacterEngine/Eyes.h"
#include "KestrinCharacter/CharacterEngine/Math.h"
#include "KestrinCharacter/CharacterEngine/Shapes.h"
#include "KestrinCharacter/CharacterEngine/Types.h"

namespace kestrin {

// ---- Body geometry ----

struct AvatarGeometry {
  Rim rim;
  std::vector<Polyline3> rings;
  std::vector<Polyline3> meridians;
  std::vector<Polyline3> loopsFull;  // rings, then meridians
  std::vector<double> rimTab;        // the rim's reach at 360 directions
  double depth = 0;                  // half-depth of the rings: erZ × 1.02
};

// The level of detail the view draws at; a detail that is not a positive
// finite number is drawn at this one, so it never reaches a cache key.
inline constexpr double DEFAULT_DETAIL = 3;
double usableDetail(double detail);

// The cache key of a geometry: "id|d|3.0" (dense) or "id|l|2.5"; the detail in
// its shortest exact decimal, whole numbers with ".0".
std::string geometryKey(const CharacterSpec& spec, bool dense, double detail);
// The geometry of a spec, built once per key and shared by every avatar.
std::shared_ptr<const AvatarGeometry> getGeometry(const CharacterSpec& spec, bool dense, double detail);
// Meridians drawn at a level of detail: round((dense ? 12 : 10) × detail).
int meridianCount(bool dense, double detail);
// The rounded-slab profile (draw-in fraction, height −1..1) of 2N + 1 entries,
// N = round(detail) and at least 3.
const std::vector<P2>& slabRings(double detail);
std::size_t geometryCacheSize();
std::size_t slabCacheSize();

// The camera surface features are drawn with.
struct EyeCtx {
  double rx = 0;
  double ry = 0;
  double rz = 0;
  Quat q;
  double persp = 1;
  double slideX = 0;
};

// Everything one eye needs.
struct GeomInput {
  EyeCtx ctx;
  Pose pose;
  EyeNeutral neutral;
  std::shared_ptr<const EyeStyleSpec> style;
  std::string eyeFrom = "capsule";
  std::string eyeTo = "capsule";
  double eyeMorph = 1;
  double eox = 0;
  double eoy = 0;
  double pox = 0;
  double poy = 0;
  double eyeWK = 1;
  double eyeHK = 1;
  double irisK = 1;
  double pupilK = 1;
  double glintK = 1;
};

// ---- Avatar ----

// One tick of the avatar clock, 1000/240 ms, and the longest real time one
// frame counts.
inline constexpr double AVATAR_TICK_MS = GLIDE_SUBSTEP_MS;
inline constexpr double AVATAR_FRAME_CAP_MS = 100;
// At most this many steps are passed through in one frame.
inline constexpr int AVATAR_MAX_STEPS_PER_FRAME = 64;
// The ambient motion is recomputed at most once per 1000/30 ms.
inline constexpr double AMBIENT_TICK_MS = 33.333333333333336;
// Hop and glide levels ramp from 0 to 1 in this much avatar time.
inline constexpr double LEVEL_RAMP_MS = GLIDE_FADE_MS;
// The pause between the two blinks of a double blink.
inline constexpr double DOUBLE_BLINK_GAP_MS = 150;
inline constexpr double NEVER_MS = 1e15;

struct Avatar {
  Avatar(CharacterSpec s, MotionSpec m) : spec(std::move(s)), motion(std::move(m)) {}

  CharacterSpec spec;
  double rx = 0;
  double ry = 0;
  double rz = 0;
  Pose neutral;
  std::map<std::string, Pose> EXPR;
  std::shared_ptr<const AvatarGeometry> geom;
  bool merOn = false;
  double seedOff = 0;
  MotionSpec motion;
  int stepIndex = 0;
  double stepStart = 0;
  Pose startPose;
  Pose targetPose;
  Pose basePose;
  double transMs = 1;
  double holdMs = 0;
  std::string easing = "smooth";
  std::string eyeFrom = "capsule";
  std::string eyeTo = "capsule";
  double eyeMorph = 1;
  bool blinking = false;
  double blinkStart = 0;
  double nextBlinkAt = NEVER_MS;
  bool dblDone = false;
  double winkSide = -1;
  double ambHX = 0, ambHY = 0, ambHZ = 0;
  double ambOX = 0, ambOY = 0;
  double ambEX = 0, ambEY = 0;
  double ambPX = 0, ambPY = 0;
  long long ambStep = -1;
  double blinkSeq = 0;
  double hopAmt = 0;
  double glideK = 0;
  double glideAmt = 0;
  double flush = 0;
  double flushT = 0;
  double detail = DEFAULT_DETAIL;
  bool dense = true;
  double clock = 0;
  double clockSteps = 0;
  double acc = 0;
  double lastNow = -1;
};

Pose neutralPose(const CharacterSpec& spec);
// A new avatar at clock 0 playing `motion` (which has at least one step) from
// its first step.
std::shared_ptr<Avatar> createAvatar(const CharacterSpec& spec, const MotionSpec& motion, bool dense, double seed,
                                     double detail);
// Starts step `index` at clock time `now`, blending from `from`; angles take
// the shorter way unless the step spins them.
void beginStep(Avatar& avatar, int index, double now, const Pose& from);
// Switches to another motion, continuing from the pose shown now.
void play(Avatar& avatar, const MotionSpec& motion);

// The per-frame updates, in the order the frame computation runs them.
// Advances the clock (and the glide lean); returns this frame's tick count.
int advanceClock(Avatar& avatar, double now, double speed);
// Runs due steps and blends the pose; returns the step's eased progress.
double advanceSteps(Avatar& avatar, const CharacterConfig& config);
struct Openness {
  double left = 1;
  double right = 1;
};
Openness advanceBlink(Avatar& avatar, const CharacterConfig& config);
void advanceAmbient(Avatar& avatar, const CharacterConfig& config);
void rampHop(Avatar& avatar, int ticks);
void rampGlide(Avatar& avatar, const CharacterConfig& config, int ticks);
void advanceFlush(Avatar& avatar, const CharacterConfig& config, int ticks);

// ---- Eye geometry ----

struct MappedShape {
  Outline o;
  double op = 0;
};
// Wraps a flat shape placed at (cx, cy) and turned by (c, s) onto the body,
// turns and projects it; op is how squarely it faces the viewer.
MappedShape mapEye(const EyeCtx& ctx, std::span<const P2> pts, double cx, double cy, double c, double s);
// One eye: side −1 left, +1 right, 0 the centre eye; open 1 open to 0 closed.
EyeGeom eyeGeom(const GeomInput& input, double side, double open);

// ---- Frame ----

// Advances the avatar to `now` (milliseconds on any steady scale) and builds
// the frame it shows then.
Frame computeFrame(Avatar& avatar, double now, const RenderInput& input);

}  // namespace kestrin
