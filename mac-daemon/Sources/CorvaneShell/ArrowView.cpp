#include "CorvaneShell/ArrowView.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <numbers>

#include "CorvaneQtBase/Backdrop.h"
#include "CorvaneQtBase/SystemColors.h"
#include "CorvaneShell/PairingRingView.h"

namespace corvane {

namespace {

constexpr const char* arrowLabel = "Rodazi";

QFont arrowFont() {
  QFont f;
  f.setPixelSize(12);  // screen points: the painter's scale makes them pixels
  f.setWeight(QFont::DemiBold);
  return f;
}

// A pill whose top corners take their own radii and whose bottom corners are half its height.
QPainterPath arrowPill(const QRectF& r, double leading, double trailing) {
  const double half = r.height() / 2;
  QPainterPath path;
  path.moveTo(r.left() + leading, r.top());
  path.lineTo(r.right() - trailing, r.top());
  path.arcTo(QRectF(r.right() - 2 * trailing, r.top(), 2 * trailing, 2 * trailing), 90, -90);
  path.lineTo(r.right(), r.bottom() - half);
  path.arcTo(QRectF(r.right() - 2 * half, r.bottom() - 2 * half, 2 * half, 2 * half), 0, -90);
  path.lineTo(r.left() + half, r.bottom());
  path.arcTo(QRectF(r.left(), r.bottom() - 2 * half, 2 * half, 2 * half), 270, -90);
  path.lineTo(r.left(), r.top() + leading);
  path.arcTo(QRectF(r.left(), r.top(), 2 * leading, 2 * leading), 180, -90);
  path.closeSubpath();
  return path;
}

// The shadow drawn under a shape: black at 35 %, 2 points lower, softened over 3 points.
void arrowShadow(QPainter& p, const QPainterPath& shape) {
  for (int i = 3; i >= 1; --i) {
    QPen pen(QColor(0, 0, 0, 30), i * 2.0);
    pen.setJoinStyle(Qt::RoundJoin);
    p.strokePath(shape.translated(0, 2), pen);
  }
  p.fillPath(shape.translated(0, 2), QColor(0, 0, 0, 89));
}

// Draws what `draw` paints within `bounds` (the painter's coordinates) as one picture: into a layer
// of its own in the device's pixels, blurred over `blur` points when that is above 0, then laid
// down at `alpha`.
void arrowLayer(QPainter& p, const QRectF& bounds, double alpha, double blur,
                const std::function<void(QPainter&)>& draw) {
  const QRect area = p.deviceTransform().mapRect(bounds).toAlignedRect();
  if (area.isEmpty()) return;
  QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  {
    QPainter l(&layer);
    l.setRenderHint(QPainter::Antialiasing);
    l.setTransform(p.deviceTransform() * QTransform::fromTranslate(-area.x(), -area.y()));
    draw(l);
  }
  if (blur > 0) layer = PairingRingPaint::blurred(layer, blur * p.deviceTransform().m22());
  const double ratio = p.device() ? p.device()->devicePixelRatioF() : 1;
  p.save();
  p.resetTransform();
  p.setOpacity(p.opacity() * alpha);
  p.drawImage(QRectF(QPointF(area.topLeft()) / ratio, QSizeF(area.size()) / ratio), layer);
  p.restore();
}

// The pixels of `image` at least `minAlpha` opaque, as a region.
QRegion opaquePart(const QImage& image, int minAlpha) {
  QRegion region;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width();) {
      if (qAlpha(line[x]) < minAlpha) {
        ++x;
        continue;
      }
      const int from = x;
      while (x < image.width() && qAlpha(line[x]) >= minAlpha) ++x;
      region += QRect(from, y, x - from, 1);
    }
  }
  return region;
}

}  // namespace

ArrowView::ArrowView(std::shared_ptr<RodaziPointerOverlay> overlay, QWidget* parent)
    : QWidget(parent), overlay_(overlay) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor ArrowView::toneColor(PointerTone::Color tone) {
  switch (tone) {
    case PointerTone::Color::click: return SystemColors::green();
    case PointerTone::Color::drag: return SystemColors::blue();
    case PointerTone::Color::menu: return SystemColors::red();
    case PointerTone::Color::plain: break;
  }
  return QColor(31, 31, 31);  // white level 0.12
}

void ArrowView::refresh() {
  auto overlay = overlay_.lock();
  if (!overlay || (painted_ && *painted_ == overlay->pose())) return;
  painted_ = overlay->pose();
  // Until the first painting cuts it to the arrow, the panel's window is one pixel: never an
  // empty rectangle that a desktop without a compositor draws black.
  if (window() != this && window()->mask().isEmpty()) window()->setMask(QRegion(0, 0, 1, 1));
  update();
}

void ArrowView::paintEvent(QPaintEvent*) {
  auto overlay = overlay_.lock();
  if (!overlay) return;
  QWidget* panel = window();
  if (panel == this || geometry() != panel->rect()) {
    QPainter p(this);
    paintPose(p, overlay->pose(), size());
    return;
  }
  // The panel's window is cut to what is drawn. Without a compositor every pixel of the window
  // reaches the screen opaque, a clear one as black: the cut keeps only the mostly opaque ones (the
  // soft shadows and faint rims fall outside it). With one, every pixel that shows anything stays.
  QImage picture(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
  picture.setDevicePixelRatio(devicePixelRatioF());
  picture.fill(Qt::transparent);
  {
    QPainter p(&picture);
    paintPose(p, overlay->pose(), size());
  }
  QRegion cut = opaquePart(picture, Backdrop::composited() ? 1 : 160);
  if (devicePixelRatioF() != 1) cut = QTransform::fromScale(1 / devicePixelRatioF(), 1 / devicePixelRatioF()).map(cut);
  if (cut.isEmpty()) cut = QRegion(0, 0, 1, 1);
  if (panel->mask() != cut) panel->setMask(cut);
  QPainter p(this);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(QPointF(0, 0), picture);
}

void ArrowView::paintPose(QPainter& p, const RodaziPointerOverlay::Pose& pose, QSizeF size) {
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size.width() / RodaziPointerOverlay::panelWidth, size.height() / RodaziPointerOverlay::panelHeight);
  p.translate(RodaziPointerOverlay::tipX, RodaziPointerOverlay::tipY);
  const QColor color = toneColor(pose.tone);

  for (const auto& ring : pose.pulses) {
    const double d = ring.diameter;
    const QRectF box = QRectF(-d / 2, -d / 2, d, d).adjusted(1.5, 1.5, -1.5, -1.5);
    p.setBrush(QColor::fromRgbF(0.45, 0.45, 0.45, 0.55 * ring.opacity));
    p.setPen(QPen(QColor::fromRgbF(0.2, 0.2, 0.2, 0.6 * ring.opacity), 1.5));
    p.drawEllipse(box);
  }

  const QFont font = arrowFont();
  const QFontMetricsF metrics(font);
  const double w = metrics.horizontalAdvance(arrowLabel), h = metrics.height();
  const double pillW = w + 18, pillH = h + 10;
  const auto origin = PointerMotion::pillOrigin(pose.swing, pillW);
  const auto [leading, trailing] = PointerMotion::pillCorners(pose.swing, pillH);
  const QRectF pillBox(origin.x, origin.y, pillW, pillH);
  const QPainterPath pill = arrowPill(pillBox, leading, trailing);
  arrowShadow(p, pill);
  p.fillPath(pill, color);
  // The label is drawn under the same shadow as the pill it sits on: its letters in black at 35 %,
  // 2 points lower, blurred over 3 points.
  const QPointF labelAt(pillBox.left() + 9, pillBox.top() + 5 + metrics.ascent());
  QPainterPath label;
  label.addText(labelAt, font, arrowLabel);
  arrowLayer(p, label.boundingRect().adjusted(-6, -4, 6, 8), 1, 3,
             [&](QPainter& l) { l.fillPath(label.translated(0, 2), QColor(0, 0, 0, 89)); });
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(labelAt, arrowLabel);

  const double cross = PointerMotion::crossing(pose.turn);
  const double scale = 1 - PointerMotion::pressDepth * pose.press;
  auto dart = [&](bool mirrored, double degrees, double alpha) {
    if (alpha <= 0.001) return;
    const double k = mirrored ? -1 : 1;
    QPainterPath body;
    body.moveTo(0, 0);
    body.lineTo(22 * k, 14);
    body.lineTo(11 * k, 17.25);
    body.lineTo(6.6 * k, 25);
    body.closeSubpath();
    p.save();
    p.rotate(degrees);
    p.scale(scale, scale);
    QPen edge(Qt::white, 2.2);
    edge.setJoinStyle(Qt::RoundJoin);
    // The dart and its shadow are one picture at the dart's alpha: drawn whole into a layer of
    // their own, then laid down faded, so the shadow never shows through the fading dart. The
    // shadow falls from the white edge too.
    QPainterPathStroker stroker(edge);
    const QPainterPath outline = body.united(stroker.createStroke(body));
    arrowLayer(p, outline.boundingRect().adjusted(-8, -8, 8, 10), alpha, 0, [&](QPainter& l) {
      arrowShadow(l, outline);
      l.fillPath(body, color);
      l.strokePath(body, edge);
    });
    p.restore();
  };
  dart(false, pose.turn * PointerMotion::sweepDegrees, 1 - cross);
  dart(true, (pose.turn - 1) * PointerMotion::sweepDegrees, cross);
}

}  // namespace corvane
