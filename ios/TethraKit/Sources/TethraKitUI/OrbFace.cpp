#include "TethraKitUI/OrbFace.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "CorvaneQtBase/ContinuousCorners.h"
#include "TethraKit/Conversation/WindowDot.h"
#include "TethraKitUI/Glass.h"
#include "TethraKitUI/KitStyle.h"

namespace tethra::ui {

namespace OrbPalette {
const QColor& night() { static const QColor c = displayP3(0.04, 0.22, 0.58); return c; }
const QColor& deep() { static const QColor c = displayP3(0.07, 0.36, 0.88); return c; }
// The assistant's own colour, which her window dot and pointer share.
const QColor& azure() {
  static const QColor c = displayP3(rodaziBlue.red, rodaziBlue.green, rodaziBlue.blue);
  return c;
}
const QColor& sky() { static const QColor c = displayP3(0.38, 0.74, 1.0); return c; }
const QColor& ice() { static const QColor c = displayP3(0.8, 0.92, 1.0); return c; }
const QColor& eye() { static const QColor c = displayP3(0.97, 0.98, 1.0); return c; }
const QColor& tone(int t) {
  switch (std::clamp(t, 0, 4)) {
    case 0: return deep();
    case 1: return azure();
    case 2: return sky();
    default: return ice();
  }
}
}  // namespace OrbPalette

namespace RodaziPalette {
const QColor& accent() { return OrbPalette::azure(); }
const std::array<QColor, 4>& colors() {
  static const std::array<QColor, 4> c{OrbPalette::deep(), OrbPalette::sky(), OrbPalette::ice(), OrbPalette::azure()};
  return c;
}
}  // namespace RodaziPalette

namespace {

constexpr double lobeOpacity[5] = {0.7, 0.65, 0.55, 0.35, 0.3};

double unit(double v) { return std::clamp(v, 0.0, 1.0); }
double degrees(double radians) { return radians * 180 / std::numbers::pi; }

// Everything drawn into the stack's picture is in points; the picture has `scale` pixels a point.
QPainter& pointPainter(QPainter& p, double scale) {
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(scale, scale);
  return p;
}

QPainterPath circle(double r) {
  QPainterPath path;
  path.addEllipse(QPointF(r, r), r, r);
  return path;
}

// The picture's shape in one colour at `opacity`, blurred by `radius` points: a shadow or a glow.
QImage silhouette(const QImage& shape, const QColor& color, double opacity, double radius, double scale) {
  QImage out = shape.copy();
  {
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), withOpacity(color, opacity));
  }
  boxBlur(out, radius * scale);
  return out;
}

void drawSmoke(QPainter& p, const OrbFace& f, double scale, bool blurred) {
  const double r = f.side / 2;
  const int px = static_cast<int>(std::ceil(f.side * scale));
  // 1. Base.
  QRadialGradient base(QPointF(0.92 * r, 0.9 * r), 1.1 * r);
  base.setColorAt(0, OrbPalette::azure());
  base.setColorAt(0.5, OrbPalette::deep());
  base.setColorAt(1, OrbPalette::night());
  p.setPen(Qt::NoPen);
  p.setBrush(base);
  p.drawEllipse(QPointF(r, r), r, r);

  // 2. Lobes, one blur for the whole layer.
  QImage lobes(px, px, QImage::Format_ARGB32_Premultiplied);
  lobes.fill(Qt::transparent);
  {
    QPainter lp(&lobes);
    pointPainter(lp, scale);
    lp.setPen(Qt::NoPen);
    for (const OrbLobe& lobe : OrbMotion::lobes(f.time)) {
      const int tone = std::clamp(lobe.tone, 0, 4);
      lp.save();
      lp.setCompositionMode(tone <= 2 ? screenBlend : plusLighter);
      lp.setOpacity(lobeOpacity[tone]);
      lp.translate(r + r * lobe.center.x, r + r * lobe.center.y);
      lp.rotate(degrees(lobe.angle));
      lp.setBrush(OrbPalette::tone(tone));
      lp.drawEllipse(QPointF(0, 0), 0.9 * r * lobe.size.x / 2, 0.75 * r * lobe.size.y / 2);
      lp.restore();
    }
  }
  if (blurred) boxBlur(lobes, 0.18 * r * scale);
  p.save();
  p.resetTransform();
  p.drawImage(0, 0, lobes);
  p.restore();

  // 3. Ribbons, one blur, added at 0.55.
  QImage ribbons(px, px, QImage::Format_ARGB32_Premultiplied);
  ribbons.fill(Qt::transparent);
  {
    QPainter rp(&ribbons);
    pointPainter(rp, scale);
    for (const OrbRibbon& rb : OrbMotion::ribbons(f.time)) {
      const QPointF c(r + r * rb.center.x, r + r * rb.center.y);
      const double radius = r * rb.radius;
      const QPointF from = c + QPointF(radius * std::cos(rb.start), radius * std::sin(rb.start));
      const double end = rb.start + rb.sweep;
      const QPointF to = c + QPointF(radius * std::cos(end), radius * std::sin(end));
      const QRectF box(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
      const QPainterPath arc = OrbFace::ribbonArc(box, rb.start, rb.sweep);
      const QColor& tone = OrbPalette::tone(rb.tone);
      QLinearGradient g(from, to);
      g.setColorAt(0, withOpacity(tone, 0));
      g.setColorAt(0.55, tone);
      g.setColorAt(1, withOpacity(tone, 0));
      QPen pen(QBrush(g), 1.3 * r * rb.width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
      pen.setMiterLimit(10);
      rp.setPen(pen);
      rp.setBrush(Qt::NoBrush);
      rp.drawPath(arc);
    }
  }
  if (blurred) boxBlur(ribbons, 0.04 * r * scale);
  p.save();
  p.resetTransform();
  p.setCompositionMode(plusLighter);
  p.setOpacity(0.55);
  p.drawImage(0, 0, ribbons);
  p.restore();

  // 4. Vignette.
  QRadialGradient vignette(QPointF(r, r), r);
  vignette.setColorAt(0, Qt::transparent);
  vignette.setColorAt(0.5, Qt::transparent);
  vignette.setColorAt(1, withOpacity(OrbPalette::night(), 0.4));
  p.setBrush(vignette);
  p.drawEllipse(QPointF(r, r), r, r);
}

// An angular gradient of evenly spaced colours from angle 0, turning clockwise on screen.
QConicalGradient angular(QPointF c, std::initializer_list<QColor> colors) {
  QConicalGradient g(c, 0);
  const int n = static_cast<int>(colors.size());
  int i = 0;
  // Qt's conical gradient runs counter-clockwise on screen, so the stops are mirrored.
  for (const QColor& col : colors) g.setColorAt(1.0 - static_cast<double>(i++) / (n - 1), col);
  return g;
}

void drawRim(QPainter& p, const OrbFace& f, double scale) {
  const double r = f.side / 2;
  const int px = static_cast<int>(std::ceil(f.side * scale));
  const double width = 0.07 * f.side;
  const double L = unit(f.level);
  const double rimOpacity = f.listening ? 0.75 + 0.1 * L : 0.75;
  const QColor clear(255, 255, 255, 0);
  auto ring = [&](std::initializer_list<QColor> colors, double turn, double opacity) {
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
      QPainter rp(&img);
      pointPainter(rp, scale);
      rp.translate(r, r);
      rp.rotate(turn);
      rp.translate(-r, -r);
      rp.setPen(QPen(QBrush(angular(QPointF(r, r), colors)), width));
      rp.setBrush(Qt::NoBrush);
      rp.drawEllipse(QPointF(r, r), r - width / 2, r - width / 2);
    }
    boxBlur(img, 0.025 * f.side * scale);
    p.save();
    p.resetTransform();
    p.setClipPath(circle(r * scale));
    p.setCompositionMode(plusLighter);
    p.setOpacity(rimOpacity * opacity);
    p.drawImage(0, 0, img);
    p.restore();
  };
  ring({Qt::white, OrbPalette::sky(), clear, OrbPalette::azure(), clear, OrbPalette::ice(), Qt::white},
       std::fmod(48 * f.time, 360.0), 1);
  ring({clear, OrbPalette::sky(), clear, Qt::white, clear}, std::fmod(-48 * 0.7 * f.time, 360.0), 0.7);
}

// The shine's highlight arc and spark, blurred, drawn afresh each frame.
struct ShineLayers {
  QImage arc, spark;
};

ShineLayers drawShineLayers(double side, double scale) {
  const double r = side / 2;
  const int px = static_cast<int>(std::ceil(side * scale));
  // 1. Highlight arc, the upper-left stretch of the inset outline.
  QImage arc(px, px, QImage::Format_ARGB32_Premultiplied);
  arc.fill(Qt::transparent);
  {
    QPainter ap(&arc);
    pointPainter(ap, scale);
    const double inset = 0.07 * side;
    const QRectF box(inset, inset, side - 2 * inset, side - 2 * inset);
    QLinearGradient g(box.left(), 0, box.right(), 0);
    g.setColorAt(0, QColor(255, 255, 255, 0));
    g.setColorAt(0.5, QColor(255, 255, 255, 204));
    g.setColorAt(1, QColor(255, 255, 255, 0));
    QPainterPath path;
    path.arcMoveTo(box, -0.58 * 360);
    path.arcTo(box, -0.58 * 360, -(0.82 - 0.58) * 360);
    ap.setPen(QPen(QBrush(g), 0.035 * side, Qt::SolidLine, Qt::RoundCap));
    ap.drawPath(path);
  }
  boxBlur(arc, 0.006 * side * scale);
  // 2. Spark.
  QImage spark(px, px, QImage::Format_ARGB32_Premultiplied);
  spark.fill(Qt::transparent);
  {
    QPainter sp(&spark);
    pointPainter(sp, scale);
    sp.setPen(Qt::NoPen);
    sp.setBrush(QColor(255, 255, 255, 230));
    sp.drawEllipse(QPointF(r - 0.22 * side, r - 0.29 * side), 0.025 * side, 0.025 * side);
  }
  boxBlur(spark, 0.008 * side * scale);
  return {std::move(arc), std::move(spark)};
}

void drawShine(QPainter& p, const OrbFace& f, double scale) {
  const double side = f.side, r = side / 2;
  const auto [arc, spark] = drawShineLayers(side, scale);
  p.save();
  p.resetTransform();
  p.setClipPath(circle(r * scale));
  p.drawImage(0, 0, arc);
  p.drawImage(0, 0, spark);
  p.restore();
  // 3. Edge, wholly inside the circle, never thinner than 0.75 points.
  const double edge = std::max(0.01 * side, 0.75);
  QLinearGradient g(0, 0, side, side);
  g.setColorAt(0, QColor(255, 255, 255, 204));
  g.setColorAt(0.5, QColor(255, 255, 255, 20));
  g.setColorAt(1, withOpacity(OrbPalette::sky(), 0.6));
  p.setPen(QPen(QBrush(g), edge));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(r, r), r - edge / 2, r - edge / 2);
}

QLinearGradient featureFill(double top, double bottom) {
  QLinearGradient g(0, top, 0, bottom);
  g.setColorAt(0, Qt::white);
  g.setColorAt(0.5, OrbPalette::eye());
  g.setColorAt(1, OrbPalette::ice());
  return g;
}

void capsule(QPainter& p, QRectF box) {
  p.fillPath(corvane::ContinuousCorners::capsule(box), featureFill(box.top(), box.bottom()));
}

void drawEye(QPainter& p, double w, double h, double spin, const OrbEyeLook& look) {
  const double open = 1 - std::max(look.happy, look.spiral);
  if (open > 0) {
    p.save();
    p.setOpacity(p.opacity() * open);
    capsule(p, QRectF(-w / 2, -h / 2, w, h));
    p.restore();
  }
  if (look.happy > 0) {
    const QRectF box(-0.725 * w, -0.4 * w, 1.45 * w, 0.8 * w);
    QPainterPath arch(QPointF(box.left(), box.bottom()));
    arch.quadTo(QPointF(box.center().x(), box.top() - 0.6 * box.height()), QPointF(box.right(), box.bottom()));
    p.save();
    p.setOpacity(p.opacity() * look.happy);
    p.setPen(QPen(OrbPalette::eye(), 0.42 * w, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arch);
    p.restore();
  }
  if (look.spiral > 0) {
    const double rho = 0.85 * w;
    QPainterPath spiral(QPointF(0, 0));
    for (int i = 1; i <= 60; ++i) {
      const double fr = i / 60.0, a = 2 * std::numbers::pi * 2.4 * fr;
      spiral.lineTo(fr * rho * std::cos(a), fr * rho * std::sin(a));
    }
    p.save();
    p.rotate(spin);
    p.setOpacity(p.opacity() * look.spiral);
    p.setPen(QPen(OrbPalette::eye(), 0.26 * w, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(spiral);
    p.restore();
  }
}

struct Shadow {
  QColor color;
  double opacity;
  double radius;
};

// The features over their two shadows, centred on the stack. Each comes and
// goes by fading while it scales about the centre from or to its least size:
// the bars from 0.3, the eyes from 0.4, the mouth from 0.2.
void drawFeatures(QPainter& p, const OrbFace& f, double scale) {
  const double R = f.side / 2;
  const double L = unit(f.level);
  const int px = static_cast<int>(std::ceil(f.side * scale));
  auto layer = [&](double shown, double least, auto draw, Shadow a, Shadow b) {
    if (shown <= 0.001) return;
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
      QPainter fp(&img);
      pointPainter(fp, scale);
      fp.translate(R, R);
      draw(fp);
    }
    p.save();
    p.resetTransform();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(p.opacity() * std::min(shown, 1.0));
    const double s = least + (1 - least) * shown, c = R * scale;
    p.translate(c, c);
    p.scale(s, s);
    p.translate(-c, -c);
    p.drawImage(0, 0, silhouette(img, a.color, a.opacity, a.radius, scale));
    p.drawImage(0, 0, silhouette(img, b.color, b.opacity, b.radius, scale));
    p.drawImage(0, 0, img);
    p.restore();
  };
  // Listening wins over speaking: the bars, and no mouth.
  const double bars = f.barsShown.value_or(f.listening ? 1 : 0);
  const double mouth = f.mouthShown.value_or(f.speaking && !f.listening ? 1 : 0);
  layer(
      bars, 0.3,
      [&](QPainter& fp) {
        const auto heights = OrbVoice::heights(L, f.time);
        const double w = 0.13 * R, gap = 0.08 * R;
        const double total = heights.size() * w + (heights.size() - 1) * gap;
        double x = -total / 2;
        for (double v : heights) {
          const double h = v * 1.05 * R;
          capsule(fp, QRectF(x, -h / 2, w, h));
          x += w + gap;
        }
      },
      {OrbPalette::night(), 0.6, 0.05 * R}, {OrbPalette::sky(), 0.4 + 0.3 * L, (0.06 + 0.06 * L) * R});
  const OrbEyeLook look = f.look.value_or(OrbExpression::look(f.expression));
  layer(
      1 - bars, 0.4,
      [&](QPainter& fp) {
        const double w = 0.26 * R * look.width, U = 0.58 * R;
        for (int side = -1; side <= 1; side += 2) {
          const OrbEyePlacement at =
              OrbEyeProjection::project(0.62 * f.eyes.x + 0.36 * side, 0.42 * f.eyes.y - 0.1);
          const double g = (side < 0 ? look.left : look.right) * U;
          const double h = std::max(0.32 * w, g * f.openness);
          fp.save();
          fp.translate(at.x * R, at.y * R + look.droop * (U - g) / 2);
          fp.rotate(look.tilt);
          fp.scale(at.scaleX, at.scaleY);
          drawEye(fp, w, h, 420 * f.time, look);
          fp.restore();
        }
      },
      {OrbPalette::night(), 0.55, 0.06 * R}, {Qt::white, 0.6, 0.05 * R});
  layer(
      mouth, 0.2,
      [&](QPainter& fp) {
        const double open = f.mouthOpen.value_or(std::pow(L, 0.6));
        const OrbEyePlacement at = OrbEyeProjection::project(0.62 * f.eyes.x, 0.6 * 0.42 * f.eyes.y + 0.5);
        const double w = 0.3 * R * (0.7 + 0.3 * open), h = R * (0.06 + 0.2 * open);
        fp.translate(at.x * R, at.y * R);
        fp.scale(at.scaleX, at.scaleY);
        capsule(fp, QRectF(-w / 2, -h / 2, w, h));
      },
      {OrbPalette::night(), 0.55, 0.06 * R}, {Qt::white, 0.5, 0.04 * R});
}

QImage stackImage(const OrbFace& f, double scale, bool blurred) {
  const double r = f.side / 2;
  const int px = static_cast<int>(std::ceil(f.side * scale));
  // Layer 1, the smoke, flattened in its own picture and clipped to the circle.
  QImage smoke(px, px, QImage::Format_ARGB32_Premultiplied);
  smoke.fill(Qt::transparent);
  {
    QPainter sp(&smoke);
    pointPainter(sp, scale);
    sp.setClipPath(circle(r));
    drawSmoke(sp, f, scale, blurred);
  }
  QImage out(px, px, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.drawImage(0, 0, smoke);
  pointPainter(p, scale);
  drawRim(p, f, scale);
  // The listening shade comes and goes with the bars.
  if (const double shade = f.barsShown.value_or(f.listening ? 1 : 0); shade > 0.001) {
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(OrbPalette::night(), 0.35 * std::min(shade, 1.0)));
    p.drawEllipse(QPointF(r, r), r, r);
  }
  drawShine(p, f, scale);
  drawFeatures(p, f, scale);
  return out;
}

// The stack's glow: its shape in azure, blurred, with room around it for the blur.
struct Glow {
  QImage picture;  // at half the stack's pixels
  int margin = 0;  // the stack's pixels of room on every side
};

Glow glowOf(const OrbFace& f, double scale, const QImage& stack) {
  const double radius = f.glowRadius();
  const int margin = static_cast<int>(std::ceil(radius * 2 * scale));
  QImage glow(stack.width() + 2 * margin, stack.height() + 2 * margin, QImage::Format_ARGB32_Premultiplied);
  glow.fill(Qt::transparent);
  {
    QPainter gp(&glow);
    gp.drawImage(margin, margin, stack);
  }
  // Blurred at a quarter of the pixels: a blur this wide keeps no detail to lose.
  QImage small = glow.scaled(glow.width() / 2, glow.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return {silhouette(small, OrbPalette::azure(), f.glowOpacity(), radius, scale / 2), margin};
}

void compose(QPainter& painter, const OrbFace& f, QPointF center, double scale, const QImage& stack, const Glow& glow) {
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.translate(center);
  painter.rotate(f.wobble);
  const double s = f.breathing();
  painter.scale(s, s);
  const double half = f.side / 2 + glow.margin / scale;
  painter.drawImage(QRectF(-half, -half, 2 * half, 2 * half), glow.picture);
  painter.drawImage(QRectF(-f.side / 2, -f.side / 2, f.side, f.side), stack);
  painter.restore();
}

// Every picture of the face is drawn from scratch on the painting thread, each frame.
void paintFace(QPainter& painter, const OrbFace& f, QPointF center, double scale, bool blurred) {
  const QImage stack = stackImage(f, scale, blurred);
  const Glow glow = glowOf(f, scale, stack);
  compose(painter, f, center, scale, stack, glow);
}

}  // namespace

double OrbFace::breathing() const {
  const bool voiced = (listening || speaking) && level > 0;
  return 1 + 0.025 * std::sin(1.7 * time) + (voiced ? 0.08 * std::min(level, 1.0) : 0);
}

double OrbFace::glowOpacity() const {
  const bool voiced = (listening || speaking) && level > 0;
  return voiced ? 0.5 + 0.2 * std::min(level, 1.0) : 0.5;
}

double OrbFace::glowRadius() const {
  const bool voiced = (listening || speaking) && level > 0;
  return side * (voiced ? 0.15 + 0.08 * std::min(level, 1.0) : 0.15);
}

QImage OrbFace::stack(double scale) const { return stackImage(*this, scale, true); }

void OrbFace::paint(QPainter& painter, QPointF center, double scale) const {
  paintFace(painter, *this, center, scale, true);
}

void OrbFace::paintOnGlass(QPainter& painter, QPointF center, double scale) const {
  // The glass is the frame's, outside the face's breathing, turning and glow.
  GlassSurface glass;
  glass.clear = true;
  QPainterPath disc;
  disc.addEllipse(center, side / 2, side / 2);
  glass.paintBehind(painter, disc);
  paint(painter, center, scale);
  glass.paintOver(painter, disc);
}

void OrbFace::paintUnblurred(QPainter& painter, QPointF center, double scale) const {
  paintFace(painter, *this, center, scale, false);
}

QPainterPath OrbFace::ribbonArc(const QRectF& box, double start, double sweep) {
  // Qt's angles turn counter-clockwise on screen; ours turn clockwise. The start
  // grows with the time since 2001 to hundreds of millions of degrees, where
  // Qt's arc puts its control points 1e16 points away and the stroke is a
  // streak across the picture: it gets the same angle within one turn.
  const double from = -std::remainder(degrees(start), 360.0);
  QPainterPath arc;
  arc.arcMoveTo(box, from);
  arc.arcTo(box, from, -degrees(sweep));
  return arc;
}

OrbFace RodaziOrb::face(double t, MotionPoint center, const OrbGaze& gaze) const {
  const double r = side / 2;
  const double L = unit(level);
  MotionPoint e{};
  switch (activity) {
    case OrbActivity::idle: e = gaze.eyeShift(center, r, t); break;
    case OrbActivity::thinking: e = {-0.45 + 0.08 * std::sin(0.8 * t), -0.55}; break;
    case OrbActivity::speaking:
      e = {0.48 * std::sin(1.25 * t) + 0.12 * std::sin(3.1 * t),
           0.1 * std::sin(0.9 * t) - 0.18 * L + 0.05 * std::sin(7 * t)};
      break;
    case OrbActivity::asleep: e = {0, 0.35}; break;
    case OrbActivity::celebrating: e = {0, -0.15}; break;
  }
  OrbFace f;
  f.side = side;
  f.time = reduceMotion ? 0 : t;
  f.eyes = e;
  f.openness = (reduceMotion || paused || activity == OrbActivity::asleep) ? 1 : OrbBlink::openness(t);
  f.expression = OrbExpression::at(t, gaze, activity, wokeAt);
  f.listening = listening;
  f.speaking = activity == OrbActivity::speaking;
  f.level = level;
  if (!reduceMotion && gaze.shakenAt) {
    const double s = t - *gaze.shakenAt;
    if (s >= 0 && s < 2.6) f.wobble = 12 * (1 - s / 2.6) * std::sin(14 * s);
  }
  return f;
}

OrbFace OrbEasing::eased(OrbFace f, time_point now, bool animate) {
  const double bars = f.listening ? 1 : 0;
  const double mouth = f.speaking && !f.listening ? 1 : 0;
  // The voice's level eases only while it is heard; otherwise the key stays 0.
  const bool voiced = f.listening || f.speaking;
  const double level = voiced ? unit(f.level) : 0;
  const double open = std::pow(unit(f.level), 0.6);
  const OrbEyeLook look = OrbExpression::look(f.expression);
  if (!started_ || !animate) {
    started_ = true;
    expression_ = f.expression;
    bars_.set(bars);
    mouth_.set(mouth);
    level_.set(level);
    open_.set(open);
    look_.set(look);
  } else {
    if (bars != bars_.target()) bars_.animate(bars, OrbFace::morph, now);
    if (mouth != mouth_.target()) mouth_.animate(mouth, OrbFace::morph, now);
    if (level != level_.target()) level_.animate(level, OrbFace::levelEase, now);
    if (open != open_.target()) open_.animate(open, OrbFace::mouthEase, now);
    if (f.expression != expression_) {
      expression_ = f.expression;
      look_.animate(look, OrbFace::bounce, now);
    }
  }
  // A spring may pass its end: the scales follow it, the opacities stop at 1.
  f.barsShown = bars_.value(now);
  f.mouthShown = mouth_.value(now);
  f.mouthOpen = open_.value(now);
  f.look = look_.value(now);
  if (voiced) f.level = level_.value(now);
  return f;
}

bool OrbEasing::isAnimating(time_point now) const {
  return bars_.isAnimating(now) || mouth_.isAnimating(now) || level_.isAnimating(now) || open_.isAnimating(now) ||
         look_.isAnimating(now);
}

void RodaziOrb::setActivity(OrbActivity next, double now) {
  if (activity == OrbActivity::asleep && next != OrbActivity::asleep) wokeAt = now;
  activity = next;
}

}  // namespace tethra::ui
