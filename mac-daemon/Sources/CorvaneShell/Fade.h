#pragma once
// One widget's opacity animated from one value to another on an ease-in-out
// curve, as part of a group of animations that runs together.
class QParallelAnimationGroup;
class QWidget;

namespace corvane {
void fadeWidget(QWidget* widget, double from, double to, int ms, QParallelAnimationGroup* group);
}  // namespace corvane
