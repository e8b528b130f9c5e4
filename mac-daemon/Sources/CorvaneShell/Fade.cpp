#include "CorvaneShell/Fade.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QWidget>

namespace corvane {

void fadeWidget(QWidget* widget, double from, double to, int ms, QParallelAnimationGroup* group) {
  auto* effect = new QGraphicsOpacityEffect(widget);
  effect->setOpacity(from);
  widget->setGraphicsEffect(effect);
  auto* anim = new QPropertyAnimation(effect, "opacity", group);
  anim->setDuration(ms);
  anim->setStartValue(from);
  anim->setEndValue(to);
  anim->setEasingCurve(QEasingCurve::InOutQuad);
  group->addAnimation(anim);
}

void finishFades(QObject* owner) {
  for (auto* group : owner->findChildren<QParallelAnimationGroup*>())
    if (group->state() != QAbstractAnimation::Stopped) group->setCurrentTime(group->totalDuration());
}

void fadeOutPicture(QWidget* part, QWidget* over, int ms) {
  auto* picture = new QLabel(over);
  picture->setObjectName("leaving");
  picture->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Drawn on clear, without a background, so what lies behind stays as it is.
  const qreal ratio = part->devicePixelRatioF();
  QPixmap shown(part->size() * ratio);
  shown.setDevicePixelRatio(ratio);
  shown.fill(Qt::transparent);
  part->render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
  picture->setPixmap(shown);
  picture->setGeometry(QRect(part->mapTo(over, QPoint(0, 0)), part->size()));
  auto* effect = new QGraphicsOpacityEffect(picture);
  effect->setOpacity(1);
  picture->setGraphicsEffect(effect);
  picture->show();
  picture->raise();
  auto* anim = new QPropertyAnimation(effect, "opacity", picture);
  anim->setDuration(ms);
  anim->setStartValue(1.0);
  anim->setEndValue(0.0);
  anim->setEasingCurve(QEasingCurve::InOutQuad);
  QObject::connect(anim, &QPropertyAnimation::finished, picture, &QObject::deleteLater);
  anim->start();
}

bool underEffect(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget())
    if (w->graphicsEffect()) return true;
  return false;
}

}  // namespace corvane
