#include "TethraKitUI/MotionEffect.h"

#include <QPainter>
#include <QPixmap>
#include <QWidget>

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
  if (pose_.identity() || !target_) return drawSource(painter);
  if (pose_.opacity <= 0) return;
  // The widget's picture, drawn faded, moved down and scaled about its bottom
  // edge's middle. It is drawn afresh each time (the widget's children paint
  // into it, as the effect is under way they draw plainly), never from a cache.
  const double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1;
  QPixmap picture(target_->size() * ratio);
  if (picture.isNull()) return;
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  target_->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
  const QPointF anchor(target_->width() / 2.0, target_->height());
  painter->save();
  painter->setOpacity(painter->opacity() * std::clamp(pose_.opacity, 0.0, 1.0));
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->translate(0, pose_.offset);
  painter->translate(anchor);
  painter->scale(pose_.scale, pose_.scale);
  painter->translate(-anchor);
  painter->drawPixmap(QPointF(0, 0), picture);
  painter->restore();
}

}  // namespace tethra::ui
