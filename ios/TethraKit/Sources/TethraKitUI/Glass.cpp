#include "TethraKitUI/Glass.h"

#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <utility>

#include "CorvaneQtBase/Backdrop.h"
#include "CorvaneQtBase/SymbolGlyphs.h"
#include "TethraKitUI/KitStyle.h"

namespace tethra::ui {

QColor GlassSurface::material() { return QColor(28, 30, 36, 166); }

QColor GlassSurface::fallback() {
  QColor c = material();
  c.setAlpha(255);
  return c;
}

void GlassSurface::paintBehind(QPainter& p, const QPainterPath& shape) const {
  if (hidden) return;  // every layer at opacity 0
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (onDesktop) corvane::Backdrop::of(onDesktop)->paint(p, onDesktop, shape, fallback());
  if (tint) {
    QColor wash = *tint;
    wash.setAlphaF(static_cast<float>(wash.alphaF() * tintOpacity));
    p.fillPath(shape, wash);
  }
  p.fillPath(shape, material());
  p.restore();
}

void GlassSurface::paintOver(QPainter& p, const QPainterPath& shape) const {
  if (hidden) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Twice the width, clipped to the shape: the stroke lies wholly inside it.
  p.setClipPath(shape, Qt::IntersectClip);
  p.setPen(QPen(QColor(255, 255, 255, static_cast<int>(255 * rimOpacity + 0.5)), 2 * rimWidth));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shape);
  p.restore();
}

void PencilHover::setHovering(bool hovering, time_point now) {
  if (hovering == hovering_) return;
  hovering_ = hovering;
  update(now);
}

void PencilHover::setEnabled(bool enabled, time_point now) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  update(now);
}

void PencilHover::update(time_point now) {
  // A change that leaves the light where it is heading starts no spring.
  const double target = shows() ? 1.0 : 0.0;
  if (target != amount_.target()) amount_.animate(target, spring(), now);
}

double PencilHover::highlightOpacity(time_point now) const {
  return style_ == PencilHoverStyle::highlight ? 0.14 * amount_.value(now) : 0;
}

double PencilHover::scale(time_point now) const {
  return style_ == PencilHoverStyle::lift ? 1 + (liftScale - 1) * amount_.value(now) : 1;
}

double PencilHover::shadowOpacity(time_point now) const {
  return style_ == PencilHoverStyle::lift ? 0.35 * amount_.value(now) : 0;
}

void PencilHover::paint(QPainter& p, const QPainterPath& shape, time_point now,
                        const std::function<void(QPainter&)>& content) const {
  const QPointF centre = shape.boundingRect().center();
  const double s = scale(now);
  if (const double shadow = shadowOpacity(now); shadow > 0) {
    // The shape's shadow, scaled with the content, drawn into a picture with room for the blur
    // (at the device's pixels) and blurred there.
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    QTransform grown;
    grown.translate(centre.x(), centre.y());
    grown.scale(s, s);
    grown.translate(-centre.x(), -centre.y());
    const QPainterPath cast = grown.map(shape);
    const QRectF area = cast.boundingRect().adjusted(-3 * shadowRadius, -3 * shadowRadius, 3 * shadowRadius, 3 * shadowRadius);
    QImage layer(QSize(int(std::ceil(area.width() * dpr)), int(std::ceil(area.height() * dpr))),
                 QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
      QPainter lp(&layer);
      lp.setRenderHint(QPainter::Antialiasing);
      lp.scale(dpr, dpr);
      lp.translate(-area.topLeft());
      lp.fillPath(cast, QColor(0, 0, 0, static_cast<int>(std::lround(255 * shadow))));
    }
    // A shadow's radius is about twice the blur's standard deviation.
    boxBlur(layer, shadowRadius / 2 * dpr);
    layer.setDevicePixelRatio(dpr);
    p.drawImage(area.topLeft() + QPointF(0, shadowDown), layer);
  }
  p.save();
  if (s != 1) {
    p.translate(centre);
    p.scale(s, s);
    p.translate(-centre);
  }
  content(p);
  p.restore();
  if (const double o = highlightOpacity(now); o > 0) p.fillPath(shape, QColor(255, 255, 255, static_cast<int>(255 * o)));
}

GlassCircleButton::GlassCircleButton(std::string symbol, std::optional<QColor> tint, std::optional<QColor> glassTint,
                                     const QString& label, double size, std::function<void()> action,
                                     std::shared_ptr<corvane::QtDisplayLink> link, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), tint_(tint), size_(size), link_(std::move(link)) {
  glass_.tint = glassTint;
  glass_.interactive = true;
  setAccessibleName(label);
  setFixedSize(sizeHint());
  setAttribute(Qt::WA_Hover);
  if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void GlassCircleButton::setSymbol(std::string symbol, corvane::HostClock::time_point now) {
  if (symbol == symbol_) return;
  leaving_ = std::exchange(symbol_, std::move(symbol));
  if (!isVisible()) {
    leaving_.clear();
    swap_.set(1.0);
    update();
    return;
  }
  swap_.set(0.0);
  swap_.animate(1.0, Motion::easeInOut(swapDuration), now);
  animate();
}

void GlassCircleButton::setTint(std::optional<QColor> tint) {
  if (tint == tint_) return;
  tint_ = tint;
  update();
}

QSize GlassCircleButton::sizeHint() const {
  const int s = static_cast<int>(std::lround(size_));
  return {s, s};
}

bool GlassCircleButton::hitButton(const QPoint& pos) const {
  const QPointF c = QRectF(rect()).center();
  const double dx = pos.x() + 0.5 - c.x(), dy = pos.y() + 0.5 - c.y();
  return dx * dx + dy * dy <= size_ * size_ / 4;
}

void GlassCircleButton::paintEvent(QPaintEvent*) {
  const auto now = corvane::HostClock::now();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath circle;
  circle.addEllipse(QRectF(0, 0, size_, size_));
  hover_.paint(p, circle, now, [&](QPainter& q) {
    glass_.paintBehind(q, circle);
    const double t = std::clamp(swap_.value(now), 0.0, 1.0);
    if (t < 1) paintSymbol(q, leaving_, 1 - t);
    paintSymbol(q, symbol_, t);
    glass_.paintOver(q, circle);
  });
}

// `shown` 1 draws the glyph whole; towards 0 it shrinks about the centre and fades.
void GlassCircleButton::paintSymbol(QPainter& p, const std::string& symbol, double shown) const {
  if (symbol.empty() || shown <= 0) return;  // an empty symbol keeps only the circle
  const double s = symbolPoints;
  const QRectF box((size_ - s) / 2, (size_ - s) / 2, s, s);
  const double scale = swapScale + (1 - swapScale) * shown;
  p.save();
  p.setOpacity(p.opacity() * shown);
  p.translate(box.center());
  p.scale(scale, scale);
  p.translate(-box.center());
  corvane::SymbolGlyphs::paint(p, symbol, box, tint_.value_or(Qt::white), symbolWeight);
  p.restore();
}

bool GlassCircleButton::animating(corvane::HostClock::time_point now) const {
  return hover_.isAnimating(now) || swap_.isAnimating(now);
}

void GlassCircleButton::enterEvent(QEnterEvent*) {
  const auto now = corvane::HostClock::now();
  // A button made under a disabled parent gets no change event: read the state itself.
  hover_.setEnabled(isEnabled(), now);
  hover_.setHovering(true, now);
  animate();
}

void GlassCircleButton::leaveEvent(QEvent*) {
  hover_.setHovering(false, corvane::HostClock::now());
  animate();
}

void GlassCircleButton::changeEvent(QEvent* e) {
  if (e->type() == QEvent::EnabledChange) {
    hover_.setEnabled(isEnabled(), corvane::HostClock::now());
    animate();
  }
  QAbstractButton::changeEvent(e);
}

// The hover and the glyph swap ease on the display link, held only while one of them moves.
void GlassCircleButton::animate() {
  update();
  if (!link_ || hold_) return;
  hold_ = link_->hold();
  frames_ = link_->subscribe([this](double) {
    update();
    if (!animating(corvane::HostClock::now())) {
      hold_.reset();
      frames_.reset();
    }
  });
}

}  // namespace tethra::ui
