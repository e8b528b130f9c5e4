#include "TethraKitUI/RodaziPointerView.h"

#include "TethraKitUI/ScreenReader.h"
#include <QFontMetricsF>
#include <QGraphicsEffect>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

#include "CorvaneQtBase/ContinuousCorners.h"
#include "TethraKitUI/Glass.h"
#include "TethraKitUI/KitStyle.h"
#include "TethraKitUI/OrbFace.h"

namespace tethra::ui {

namespace rodazi_pointer_view_detail {

QColor grey() {
  const int level = int(std::lround(255 * RodaziPointer::greyLevel));
  return QColor(level, level, level);
}

QPainterPath arrowPath(bool mirrored) {
  const auto pts = RodaziPointer::arrowOutline();
  QPainterPath path;
  const double w = RodaziPointer::arrowWidth;
  auto at = [&](const platform::Point& q) { return QPointF(mirrored ? w - q.x : q.x, q.y); };
  path.moveTo(at(pts[0]));
  for (std::size_t i = 1; i < pts.size(); ++i) path.lineTo(at(pts[i]));
  path.closeSubpath();
  return path;
}

void paintDart(QPainter& p, bool mirrored) {
  QPen outline(Qt::white, RodaziPointer::outlineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  outline.setMiterLimit(10);
  p.setPen(outline);
  p.setBrush(grey());
  p.drawPath(arrowPath(mirrored));
}

// A soft shadow under a shape: a few widening strokes of falling opacity.
void shadow(QPainter& p, const QPainterPath& shape, QPointF offset, double radius, double opacity) {
  p.save();
  p.translate(offset);
  p.setBrush(Qt::NoBrush);
  const int steps = 4;
  for (int i = steps; i >= 1; --i) {
    const double w = radius * 2 * i / steps;
    p.setPen(QPen(QColor(0, 0, 0, int(255 * opacity / steps)), w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(shape);
  }
  p.fillPath(shape, QColor(0, 0, 0, int(255 * opacity / steps)));
  p.restore();
}

QFont pillFont() { return roundedFont(RodaziPointer::pillFontPoints, QFont::DemiBold); }

}  // namespace rodazi_pointer_view_detail

namespace rpv = rodazi_pointer_view_detail;

QPainterPath RodaziPointerView::pillOutline(const QRectF& pill, const RodaziPointer::PillCorners& c) {
  return corvane::ContinuousCorners::roundedRect(pill, {c.topLeft, c.topRight, c.bottomRight, c.bottomLeft});
}

RodaziPointerView::RodaziPointerView(std::optional<AgentPointer> pointer, std::shared_ptr<corvane::QtDisplayLink> link,
                                     QWidget* parent)
    : QWidget(parent), link_(std::move(link)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // It only shows where she points; the window under it is what a reader reads.
  hideFromScreenReaders(this);
  model_ = std::make_unique<RodaziPointer>(std::move(pointer), picture());
}

RodaziPointerView::~RodaziPointerView() = default;

void RodaziPointerView::take(std::optional<AgentPointer> pointer, time_point now) {
  if (drawn_) model_->update(std::move(pointer), picture(), now);
  else model_ = std::make_unique<RodaziPointer>(std::move(pointer), picture());
}

void RodaziPointerView::setPointer(std::optional<AgentPointer> pointer, time_point now) {
  take(std::move(pointer), now);
  follow(now);
  update();
}

void RodaziPointerView::resizeEvent(QResizeEvent*) {
  const auto now = corvane::HostClock::now();
  take(model_->pointer(), now);
  follow(now);
}

void RodaziPointerView::paintPose(QPainter& p, const RodaziPointer::Pose& pose) {
  if (!pose.visible) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(pose.tip.x, pose.tip.y);

  // The click ring, centred on the tip.
  if (pose.ring && pose.ring->opacity > 0) {
    p.save();
    p.setOpacity(p.opacity() * pose.ring->opacity);
    p.scale(pose.ring->scale, pose.ring->scale);
    // The outline is scaled with the ring, as one drawing.
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    const double r = RodaziPointer::ringSide / 2;
    p.drawEllipse(QPointF(0, 0), r, r);
    p.restore();
  }

  // The pill, its tight corner toward the arrow.
  const QFont f = rpv::pillFont();
  const QFontMetricsF m(f);
  const QString name = QString::fromLatin1(RodaziPointer::pillText);
  const double w = m.horizontalAdvance(name) + 2 * RodaziPointer::pillPadX;
  const double h = m.height() + 2 * RodaziPointer::pillPadY;
  const auto at = pose.pill(w);
  const QRectF pill(at.x, at.y, w, h);
  const auto shape = pillOutline(pill, RodaziPointer::pillCorners(pose.swing, h));
  rpv::shadow(p, shape, QPointF(0, 1), 3, 0.3);
  p.fillPath(shape, rpv::grey());
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(pill, Qt::AlignCenter, name);

  // The arrow, pressed about its tip, the two darts cross-fading as it turns.
  p.scale(pose.arrowScale(), pose.arrowScale());
  const double m2 = pose.crossfade();
  if (m2 < 1) {
    p.save();
    p.setOpacity(p.opacity() * (1 - m2));
    p.rotate(pose.turn * RodaziPointer::sweepDegrees);
    rpv::shadow(p, rpv::arrowPath(false), QPointF(0, 2), 3, 0.35);
    rpv::paintDart(p, false);
    p.restore();
  }
  if (m2 > 0) {
    p.save();
    p.setOpacity(p.opacity() * m2);
    p.rotate((pose.turn - 1) * RodaziPointer::sweepDegrees);
    p.translate(-RodaziPointer::arrowWidth, 0);
    rpv::shadow(p, rpv::arrowPath(true), QPointF(0, 2), 3, 0.35);
    rpv::paintDart(p, true);
    p.restore();
  }
  p.restore();
}

void RodaziPointerView::render(QPainter& p, time_point now) { paintPose(p, model_->pose(now)); }

void RodaziPointerView::follow(time_point now) {
  follow_.set(isVisible() && model_->animating(now), link_, [this](double) {
    update();
    follow(corvane::HostClock::now());
  });
}

void RodaziPointerView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const auto now = corvane::HostClock::now();
  drawn_ = true;
  render(p, now);
  follow(now);
}

void RodaziPointerView::hideEvent(QHideEvent*) { follow_.set(false, link_, {}); }

namespace {

// Her dot drawn whole by the effect, so that both its glow and its swelling
// show beyond the dot's frame as the layout places it (a widget's own
// painting is clipped to its frame, and a shadow effect only blurs that).
class DotBreathEffect : public QGraphicsEffect {
 public:
  DotBreathEffect(double side, QObject* parent) : QGraphicsEffect(parent), side_(side) {}
  void breathe(WindowDotView::time_point appeared, WindowDotView::time_point now) {
    appeared_ = appeared;
    now_ = now;
    update();
  }
  QRectF boundingRectFor(const QRectF& rect) const override {
    // The widest breath: scaled by 1.15, and a glow of 4 points reaching twice as far.
    const double reach = side_ / 2 * 0.15 + 2 * 4 + 1;
    return rect.adjusted(-reach, -reach, reach, reach);
  }

 protected:
  void draw(QPainter* painter) override {
    WindowDotView::paintDot(*painter, WindowDot::rodazi, side_, sourceBoundingRect(Qt::LogicalCoordinates).center(),
                            appeared_, now_);
  }

 private:
  double side_;
  WindowDotView::time_point appeared_{}, now_{};
};

}  // namespace

WindowDotView::WindowDotView(WindowDot::Value kind, double side, std::shared_ptr<corvane::QtDisplayLink> link, QWidget* parent)
    : QWidget(parent), kind_(kind), side_(side), link_(std::move(link)) {
  setAttribute(Qt::WA_TranslucentBackground);
  if (kind_ == WindowDot::rodazi) {
    glow_ = new DotBreathEffect(side_, this);
    setGraphicsEffect(glow_);
    breathe(appeared_);
  }
}

void WindowDotView::breathe(time_point now) {
  if (glow_) static_cast<DotBreathEffect*>(glow_)->breathe(appeared_, now);
  update();
}

WindowDotView::~WindowDotView() = default;

QColor WindowDotView::rodaziColor() { return OrbPalette::azure(); }

QSize WindowDotView::sizeHint() const {
  const int s = int(std::ceil(side_));
  return {s, s};
}

void WindowDotView::paintDot(QPainter& p, WindowDot::Value kind, double side, QPointF centre, time_point appeared,
                             time_point now, bool glow) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const double r = side / 2;
  switch (kind) {
    case WindowDot::here: {
      // The green disc on a glass surface of its own, tinted green: the wash and material behind
      // it, the rim over it.
      const QColor green(52, 199, 89);
      QPainterPath circle;
      circle.addEllipse(centre, r, r);
      GlassSurface glass;
      glass.tint = green;
      glass.paintBehind(p, circle);
      p.setPen(Qt::NoPen);
      p.setBrush(withOpacity(green, WindowDot::hereOpacity));
      p.drawEllipse(centre, r, r);
      glass.paintOver(p, circle);
      break;
    }
    case WindowDot::rodazi: {
      const auto breath = RodaziDotBreath::at(appeared, now);
      const double s = r * breath.scale;
      // The glow: a shadow of the dot's colour, as a blur would draw it, half
      // its opacity at the dot's edge and gone twice its radius further out.
      if (glow) {
        const double reach = s + 2 * breath.shadowRadius;
        QRadialGradient shadow(centre, reach);
        const QColor colour = withOpacity(rodaziColor(), breath.shadowOpacity);
        shadow.setColorAt(std::max(0.0, s - breath.shadowRadius) / reach, colour);
        shadow.setColorAt(s / reach, withOpacity(rodaziColor(), breath.shadowOpacity / 2));
        shadow.setColorAt(1, withOpacity(rodaziColor(), 0));
        p.setBrush(shadow);
        p.drawEllipse(centre, reach, reach);
      }
      p.setBrush(rodaziColor());
      p.drawEllipse(centre, s, s);
      break;
    }
    case WindowDot::rodaziHolding:
      p.setBrush(withOpacity(rodaziColor(), WindowDot::holdingOpacity));
      p.drawEllipse(centre, r, r);
      break;
  }
  p.restore();
}

void WindowDotView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintDot(p, kind_, side_, QRectF(rect()).center(), appeared_, corvane::HostClock::now());
}

void WindowDotView::showEvent(QShowEvent*) {
  appeared_ = corvane::HostClock::now();
  // Only the assistant's dot moves, and it breathes for as long as it shows.
  if (kind_ == WindowDot::rodazi) follow_.set(true, link_, [this](double) { breathe(corvane::HostClock::now()); });
}

void WindowDotView::hideEvent(QHideEvent*) { follow_.set(false, link_, {}); }

}  // namespace tethra::ui
