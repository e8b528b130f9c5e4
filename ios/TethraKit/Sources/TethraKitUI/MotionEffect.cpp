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
  // Scaled about its anchor, then moved down.
  const double scale = std::max(pose_.scale, 1.0);
  const double w = rect.width() * (scale - 1), h = rect.height() * (scale - 1);
  QRectF r = rect.adjusted(-w * anchor_.x(), -h * anchor_.y(), w * (1 - anchor_.x()), h * (1 - anchor_.y()));
  return r.united(r.translated(0, pose_.offset));
}

void MotionEffect::draw(QPainter* painter) {
  if (pose_.identity() || !target_) return drawSource(painter);
  if (pose_.opacity <= 0) return;
  // The widget's picture, drawn faded, moved down and scaled about its anchor. It is drawn afresh each time (the widget's children paint
  // into it, as the effect is under way they draw plainly), never from a cache.
  const double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1;
  QPixmap picture(target_->size() * ratio);
  if (picture.isNull()) return;
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  target_->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
  const QPointF anchor(target_->width() * anchor_.x(), target_->height() * anchor_.y());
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
