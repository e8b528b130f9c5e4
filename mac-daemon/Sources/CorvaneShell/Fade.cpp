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

}  // namespace corvane
