#include "CorvaneShell/Fade.h"

#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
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

bool underEffect(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget())
    if (w->graphicsEffect()) return true;
  return false;
}

}  // namespace corvane
