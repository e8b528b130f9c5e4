#pragma once
// The assistant's orb drawn: its palette, one frame of the face (smoke, rim,
// listening shade, shine and the eyes, bars or mouth) painted with QPainter
// from a handful of inputs, and the orb that works those inputs out of the
// time, the activity and the shared gaze. Lengths are points; the painter's
// pixels per point come as `scale`.
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>

#include <array>
#include <optional>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Motion/Motion.h"
#include "TethraKit/Panel/OrbMotion.h"

class QPainter;

namespace tethra {
// One eye look eased toward another, field by field.
inline OrbEyeLook interpolate(const OrbEyeLook& a, const OrbEyeLook& b, double f) {
  return {interpolate(a.width, b.width, f),   interpolate(a.left, b.left, f),   interpolate(a.right, b.right, f),
          interpolate(a.happy, b.happy, f),   interpolate(a.tilt, b.tilt, f),   interpolate(a.droop, b.droop, f),
          interpolate(a.spiral, b.spiral, f)};
}
}  // namespace tethra

namespace tethra::ui {

namespace OrbPalette {
const QColor& night();
const QColor& deep();
const QColor& azure();
const QColor& sky();
const QColor& ice();
const QColor& eye();
// Lobes' and ribbons' tones, clamped to 0…4: deep, azure, sky, ice, ice.
const QColor& tone(int tone);
}  // namespace OrbPalette

namespace RodaziPalette {
const QColor& accent();
const std::array<QColor, 4>& colors();
}  // namespace RodaziPalette

struct OrbFace {
  double side = 64;
  double time = 0;
  MotionPoint eyes{};
  double openness = 1;
  OrbExpression::Value expression = OrbExpression::neutral;
  bool listening = false;
  bool speaking = false;
  double level = 0;
  double wobble = 0;  // degrees
  // Where a change is easing (`OrbEasing`): how far the voice bars have come
  // in over the eyes and the mouth in (0…1), the mouth's opening and the eyes'
  // look. Unset, each follows the flags, the level and the expression at once.
  std::optional<double> barsShown;
  std::optional<double> mouthShown;
  std::optional<double> mouthOpen;
  std::optional<OrbEyeLook> look;

  // The face's springs: the features and the listening shade, and the eyes on a change of expression.
  static inline const Motion morph = Motion::spring(0.42, 0.72);
  static inline const Motion bounce = Motion::spring(0.32, 0.55);
  // The voice's swell follows the level, and the mouth its opening, on short ease-outs.
  static inline const Motion levelEase = Motion::easeOut(0.1);
  static inline const Motion mouthEase = Motion::easeOut(0.08);

  // The stack's scale about its centre: breathing, swollen by the voice.
  double breathing() const;
  // The azure glow's opacity and blur radius in points.
  double glowOpacity() const;
  double glowRadius() const;

  // The face without its glow, a side × side square at `scale` pixels a point.
  QImage stack(double scale) const;
  // The whole face with its glow, centred on `center`.
  void paint(QPainter& painter, QPointF center, double scale) const;
  // The face in its frame of glass (clear, untinted, a side × side circle), as the orb is shown.
  void paintOnGlass(QPainter& painter, QPointF center, double scale) const;
  // The same without the smoke's two blurs, for comparing costs.
  void paintUnblurred(QPainter& painter, QPointF center, double scale) const;
  // A smoke ribbon's arc on the circle in `box`, from `start` through `sweep`
  // (radians, turning clockwise on screen), whatever the size of `start`.
  static QPainterPath ribbonArc(const QRectF& box, double start, double sweep);
};

// The changes of a face eased from one frame to the next, as a view keeps
// them: the bars and the eyes trade places and the listening shade comes and
// goes on `morph`, the mouth on `morph` too, the eyes take a new expression's
// look on `bounce`, and the voice level and the mouth's opening follow on
// their ease-outs. Fed the face each frame is about to draw.
class OrbEasing {
 public:
  using time_point = corvane::HostClock::time_point;
  // `f` with its eased parts at `now`; `animate` false takes every change at once (a paused orb).
  OrbFace eased(OrbFace f, time_point now, bool animate = true);
  bool isAnimating(time_point now) const;

 private:
  bool started_ = false;
  OrbExpression::Value expression_ = OrbExpression::neutral;
  Animated<double> bars_{0.0}, mouth_{0.0}, level_{0.0}, open_{0.0};
  Animated<OrbEyeLook> look_{OrbEyeLook{}};
};

// The orb as the panel and the bar show it: inputs in, one face a frame out.
struct RodaziOrb {
  double side = 64;
  bool listening = false;
  OrbActivity activity = OrbActivity::idle;
  double level = 0;
  bool reduceMotion = false;
  bool paused = false;  // the container's `orbPaused`
  std::optional<double> wokeAt;

  // Frames come at most 60 times a second, none while paused.
  static constexpr double minimumInterval = 1.0 / 60;

  // The face at `t` for an orb whose centre is `center` in the gaze's window points.
  OrbFace face(double t, MotionPoint center, const OrbGaze& gaze) const;
  // The activity changes; leaving asleep stamps the wake time.
  void setActivity(OrbActivity next, double now);
};

}  // namespace tethra::ui
