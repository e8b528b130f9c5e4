#include "TethraKitUI/MotionEffect.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace tethra::ui {

void MotionEffect::setPose(const Pose& pose) {
  if (pose == pose_) return;
  pose_ = pose;
  // The area the old pose covered and the new one covers both need drawing.
  updateBoundingRect();
  update();
}

QRectF MotionEffect::boundingRectFor(const QRectF& rect) const {
  if (pose_.identity()) return rect;
  // Scaled about the bottom edge's middle, then moved down.
  const double scale = std::max(pose_.scale, 1.0);
  const double grow = rect.width() * (scale - 1) / 2;
  QRectF r = rect.adjusted(-grow, -rect.height() * (scale - 1), grow, 0);
  return r.united(r.translated(0, pose_.offset));
}

void MotionEffect::draw(QPainter* painter) {
  if (pose_.identity()) return drawSource(painter);
  if (pose_.opacity <= 0) return;
  // The widget's picture, drawn faded, moved down and scaled about its bottom edge's middle.
  QPoint offset;
  const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
  if (picture.isNull()) return;
  const QRectF box = sourceBoundingRect(Qt::LogicalCoordinates);
  const QPointF anchor(box.center().x(), box.bottom());
  painter->save();
  painter->setOpacity(painter->opacity() * std::clamp(pose_.opacity, 0.0, 1.0));
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->translate(0, pose_.offset);
  painter->translate(anchor);
  painter->scale(pose_.scale, pose_.scale);
  painter->translate(-anchor);
  painter->drawPixmap(offset, picture);
  painter->restore();
}

}  // namespace tethra::ui
