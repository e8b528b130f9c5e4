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

#include "TethraKit/Panel/OrbMotion.h"

class QPainter;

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

  // The stack's scale about its centre: breathing, swollen by the voice.
  double breathing() const;
  // The azure glow's opacity and blur radius in points.
  double glowOpacity() const;
  double glowRadius() const;

  // The face without its glow, a side × side square at `scale` pixels a point.
  QImage stack(double scale) const;
  // The whole face with its glow, centred on `center`.
  void paint(QPainter& painter, QPointF center, double scale) const;
  // The same without the smoke's two blurs, for comparing costs.
  void paintUnblurred(QPainter& painter, QPointF center, double scale) const;
  // A smoke ribbon's arc on the circle in `box`, from `start` through `sweep`
  // (radians, turning clockwise on screen), whatever the size of `start`.
  static QPainterPath ribbonArc(const QRectF& box, double start, double sweep);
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
