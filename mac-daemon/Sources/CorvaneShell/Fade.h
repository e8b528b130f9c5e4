#pragma once
// One widget's opacity animated from one value to another on an ease-in-out
// curve, as part of a group of animations that runs together.
class QObject;
class QParallelAnimationGroup;
class QWidget;

namespace corvane {
void fadeWidget(QWidget* widget, double from, double to, int ms, QParallelAnimationGroup* group);
// Ends at once every fade group owned by `owner` or below it, as if it had run out, so
// that a new fade never stacks an opacity effect over one still running.
void finishFades(QObject* owner);
// Whether `widget` or a widget it sits in draws through a graphics effect now.
bool underEffect(const QWidget* widget);
}  // namespace corvane
