#include "TethraKitUI/ListeningVeil.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QTextLayout>

#include <algorithm>
#include <utility>
#include <vector>

#include "TethraKit/Motion/Motion.h"
#include "TethraKitUI/KitStyle.h"
#include "TethraKitUI/OrbFace.h"

namespace tethra::ui {

namespace {

void radialGlow(QPainter& p, QPointF centre, double radius, const QColor& color, double opacity) {
  if (radius <= 0) return;
  QRadialGradient g(centre, radius);
  QColor from = color;
  from.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
  QColor to = color;
  to.setAlpha(0);
  g.setColorAt(0, from);
  g.setColorAt(1, to);
  p.fillRect(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), g);
}

}  // namespace

const std::array<QColor, 3>& SiriGlow::deep() {
  static const std::array<QColor, 3> c{OrbPalette::azure(), OrbPalette::sky(), OrbPalette::deep()};
  return c;
}

double SiriGlow::drift(double shownFor) const {
  static const Motion m = Motion::easeInOut(2.6).repeatingForever(true);
  return m.progress(std::max(0.0, shownFor));
}

double SiriGlow::breathe(double shownFor) const {
  static const Motion m = Motion::easeInOut(1.6).repeatingForever(true);
  return m.progress(std::max(0.0, shownFor));
}

void SiriGlow::paint(QPainter& p, const QRectF& frame, double shownFor) const {
  const double H = frame.height(), W = frame.width();
  const double lv = level;
  auto at = [&](double x, double y) { return QPointF(frame.left() + x * W, frame.top() + y * H); };
  p.save();
  p.setClipRect(frame, Qt::IntersectClip);
  p.setOpacity(p.opacity() * opacity(shownFor));
  // 1. Floor shade.
  const double shadeTop = frame.bottom() - 0.45 * H;
  QLinearGradient shade(0, shadeTop, 0, frame.bottom());
  shade.setColorAt(0, QColor(0, 0, 0, 0));
  shade.setColorAt(1, QColor::fromRgbF(0, 0, 0, static_cast<float>(std::clamp(0.55 + 0.25 * lv, 0.0, 1.0))));
  p.fillRect(QRectF(frame.left(), shadeTop, W, 0.45 * H), shade);
  // 2. Centre glow, 3 and 4 the side glows crossing each other.
  radialGlow(p, at(0.5, 1.05), H * (0.34 + 0.32 * lv), deep()[0], 0.45 + 0.55 * lv);
  const double d = drift(shownFor);
  radialGlow(p, at(0.72 + (0.28 - 0.72) * d, 1.02), H * 0.3, deep()[1], 0.55);
  radialGlow(p, at(0.26 + (0.74 - 0.26) * d, 1.02), H * 0.3, deep()[2], 0.6);
  p.restore();
}

QString ListeningWords::line() const {
  if (cancelling) return QStringLiteral("Release to cancel");
  if (text.isEmpty()) return QStringLiteral("Listening\u2026");
  return text;
}

QColor ListeningWords::color() const {
  return (cancelling || text.isEmpty()) ? QColor(255, 255, 255, 140) : QColor(Qt::white);
}

QFont ListeningWords::font() { return roundedFont(points, QFont::DemiBold); }

std::vector<QString> ListeningWords::lines(double width) const {
  const QFont f = font();
  const QString shown = line();
  QTextLayout layout(shown, f);
  QTextOption option(Qt::AlignHCenter);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  std::vector<QString> out;
  layout.beginLayout();
  for (;;) {
    QTextLine l = layout.createLine();
    if (!l.isValid()) break;
    l.setLineWidth(width);
    if (static_cast<int>(out.size()) == maxLines - 1) {
      // The last line takes the rest, cut at its end.
      const QString rest = shown.mid(l.textStart()).simplified();
      out.push_back(QFontMetricsF(f).elidedText(rest, Qt::ElideRight, width));
      break;
    }
    out.push_back(shown.mid(l.textStart(), l.textLength()).trimmed());
  }
  layout.endLayout();
  return out;
}

namespace {
// The box of `count` lines in `frame`, resting `bottomInset` above its bottom.
QRectF linesBox(const QRectF& frame, double bottomInset, std::size_t count) {
  const double height = QFontMetricsF(ListeningWords::font()).lineSpacing() * static_cast<double>(count);
  return {frame.left(), frame.bottom() - bottomInset - height, frame.width(), height};
}
}  // namespace

QRectF ListeningWords::block(const QRectF& frame) const {
  return linesBox(frame, bottomInset, lines(std::max(1.0, frame.width() - 2 * padding)).size());
}

void ListeningWords::paint(QPainter& p, const QRectF& frame) const {
  const QFont f = font();
  const double width = std::max(1.0, frame.width() - 2 * padding);
  const double lineHeight = QFontMetricsF(f).lineSpacing();
  // Laid out once: the box and the lines drawn in it come from the same lines.
  const std::vector<QString> shown = lines(width);
  double y = linesBox(frame, bottomInset, shown.size()).top();
  p.save();
  p.setFont(f);
  p.setPen(color());
  for (const QString& l : shown) {
    p.drawText(QRectF(frame.left() + padding, y, width, lineHeight), Qt::AlignHCenter | Qt::AlignTop, l);
    y += lineHeight;
  }
  p.restore();
}

void ListeningWords::paint(QPainter& p, const QRectF& frame, const QString& from, double progress) const {
  const double t = std::clamp(progress, 0.0, 1.0);
  const ListeningWords before{from, cancelling, bottomInset};
  if (t >= 1 || before.line() == line()) return paint(p, frame);
  p.save();
  p.setOpacity(p.opacity() * (1 - t));
  before.paint(p, frame);
  p.restore();
  if (t <= 0) return;
  p.save();
  p.setOpacity(p.opacity() * t);
  paint(p, frame);
  p.restore();
}

ListeningWords::Replace ListeningWords::replace(double shown) {
  const double t = std::clamp(shown, 0.0, 1.0);
  return {replaceBlur * (1 - t), replaceScale + (1 - replaceScale) * t, t};
}

void ListeningWords::paint(QPainter& p, const QRectF& frame, const QString& from, double progress,
                           double shown) const {
  const Replace r = replace(shown);
  if (r.opacity <= 0) return;
  if (r.blur < 0.05 && r.scale > 0.9999 && r.opacity > 0.9999) return paint(p, frame, from, progress);
  // The lines of both texts in a picture of their own, with room for the blur to spread.
  const QRectF words = block(frame).united(ListeningWords{from, cancelling, bottomInset}.block(frame));
  const QRectF room = words.adjusted(-3 * r.blur, -3 * r.blur, 3 * r.blur, 3 * r.blur);
  const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  QImage layer = layerImage(room.width(), room.height(), dpr);
  {
    QPainter lp(&layer);
    lp.setRenderHint(QPainter::Antialiasing);
    lp.setRenderHint(QPainter::TextAntialiasing);
    lp.scale(dpr, dpr);
    lp.translate(-room.topLeft());
    paint(lp, frame, from, progress);
  }
  boxBlur(layer, r.blur * dpr);
  p.save();
  p.setOpacity(p.opacity() * r.opacity);
  const QPointF centre = words.center();
  p.translate(centre);
  p.scale(r.scale, r.scale);
  p.translate(-centre);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(room, layer);
  p.restore();
}

void WordsChange::reset(const QString& text) {
  from_ = text_ = text;
  progress_.set(1.0);
}

void WordsChange::show(const QString& text, time_point now) {
  if (text == text_) return;
  from_ = std::exchange(text_, text);
  progress_.set(0.0);
  progress_.animate(1.0, Motion::easeOut(duration), now);
}

}  // namespace tethra::ui
