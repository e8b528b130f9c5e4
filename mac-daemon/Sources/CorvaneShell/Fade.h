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
// A picture of what `part` shows now, drawn on clear and laid over it in `over` (an ancestor):
// it fades out over `ms` and goes, so that with the part's new look fading in the two cross-fade.
// The picture is a direct child of `over` named "leaving" and takes no clicks.
void fadeOutPicture(QWidget* part, QWidget* over, int ms);
}  // namespace corvane
