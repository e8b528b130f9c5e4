#pragma once
// What moves the assistant's orb without drawing it: the gaze record fed by
// pointer and touch events, attention, expressions, blinks, the eyes'
// placement on the sphere, the smoke's lobes and ribbons and the voice bars.
// Times are seconds since 1 January 2001 (UTC) and every function is pure in
// them; only `TouchGaze` keeps state. Lengths are orb radii unless said;
// gaze points are window points, y growing downwards.
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "TethraKit/Client/Observed.h"
#include "TethraKit/Motion/OverviewMotion.h"

namespace tethra {

enum class OrbActivity { idle, thinking, speaking, asleep, celebrating };

struct OrbEyeLook {
  double width = 1;
  double left = 1;
  double right = 1;
  double happy = 0;
  double tilt = 0;  // degrees
  double droop = 0;
  double spiral = 0;
  friend bool operator==(const OrbEyeLook&, const OrbEyeLook&) = default;
};

struct OrbGaze;

struct OrbExpression {
  enum Value { neutral, surprised, focused, curious, happy, sleepy, asleep, talking, thinking, wink, dizzy };
  static constexpr std::array<Value, 11> allCases{neutral, surprised, focused, curious, happy, sleepy,
                                                  asleep,  talking,   thinking, wink,    dizzy};
  static constexpr std::array<Value, 4> pressReactions{surprised, curious, wink, happy};
  static constexpr std::array<Value, 2> holdReactions{curious, focused};
  static constexpr std::array<Value, 3> liftReactions{happy, wink, neutral};

  static OrbEyeLook look(Value e);
  static std::string_view name(Value e);
  // The face at `t` by the first rule that applies: dizzy, the activity's own
  // faces, waking, a press, a lift, a long stillness.
  static Value at(double t, const OrbGaze& gaze, OrbActivity activity, std::optional<double> wokeAt);
  // One element of a non-empty list, the same for the same seed (a press or lift stamp).
  static Value pick(std::span<const Value> list, double seed);
};

struct OrbGaze {
  std::optional<MotionPoint> from;
  std::optional<MotionPoint> to;
  double changedAt = -std::numeric_limits<double>::infinity();
  bool down = false;
  std::optional<double> pressedAt;
  double quietBefore = std::numeric_limits<double>::infinity();
  std::optional<double> movedAt;
  std::optional<double> liftedAt;
  std::optional<double> shakenAt;
  double riseFrom = 0;

  // A jump between two updates of one press counts as a move above this many points.
  static constexpr double jump = 4;
  static constexpr double glide = 0.22;
  static constexpr double rise = 0.35;
  static constexpr double holdFor = 2.2;
  static constexpr double fall = 0.9;

  static OrbGaze resting() { return {}; }
  OrbGaze looking(MotionPoint p, bool down, double now) const;
  // The displayed point: a cubic ease-out from `from` to `to` over 0.22 s.
  std::optional<MotionPoint> point(double t) const;
  double attention(double t) const;
  // Where the eyes look, in gaze units, for an orb at `center` of `radius` points.
  MotionPoint eyeShift(MotionPoint center, double radius, double t) const;

  friend bool operator==(const OrbGaze&, const OrbGaze&) = default;
};

namespace OrbBlink {
// 0.08 (shut) to 1 (open): one blink every 4.6 s, a second one every third cycle.
double openness(double t);
}  // namespace OrbBlink

struct OrbEyePlacement {
  double x = 0;
  double y = 0;
  double scaleX = 1;
  double scaleY = 1;
  friend bool operator==(const OrbEyePlacement&, const OrbEyePlacement&) = default;
};

namespace OrbEyeProjection {
inline constexpr double restYaw = 0.36;
inline constexpr double restPitch = -0.1;
inline constexpr double restDepth = 0.9667539306630171;  // 2 / (3 − cos 0.36 × cos 0.1)
inline constexpr double cosRestYaw = 0.9358968236779348;
inline constexpr double cosRestPitch = 0.9950041652780258;
OrbEyePlacement project(double yaw, double pitch);
}  // namespace OrbEyeProjection

struct OrbLobe {
  MotionPoint center;
  MotionPoint size;  // width, height
  double angle = 0;
  int tone = 0;
  friend bool operator==(const OrbLobe&, const OrbLobe&) = default;
};

struct OrbRibbon {
  MotionPoint center;
  double radius = 0;
  double start = 0;
  double sweep = 0;
  double width = 0;
  int tone = 0;
  friend bool operator==(const OrbRibbon&, const OrbRibbon&) = default;
};

namespace OrbMotion {
std::array<OrbLobe, 5> lobes(double t);
std::array<OrbRibbon, 4> ribbons(double t);
}  // namespace OrbMotion

namespace OrbVoice {
inline constexpr std::array<double, 5> envelope{0.55, 0.8, 1.0, 0.8, 0.55};
std::array<double, 5> heights(double level, double t);
}  // namespace OrbVoice

// The one gaze every orb follows. Main strand only; a write equal to the
// stored gaze notifies nobody.
class TouchGaze {
 public:
  TouchGaze() = default;
  static TouchGaze& shared();
  const std::shared_ptr<ObservationRegistrar>& registrar() const { return registrar_; }
  const OrbGaze& gaze() const { return gaze_.get(); }
  void setGaze(OrbGaze g) { gaze_ = std::move(g); }
  void look(MotionPoint p, bool down, double now) { setGaze(gaze_.get().looking(p, down, now)); }

 private:
  std::shared_ptr<ObservationRegistrar> registrar_ = ObservationRegistrar::make();
  Observed<OrbGaze> gaze_{registrar_, "gaze", OrbGaze::resting()};
};

}  // namespace tethra
