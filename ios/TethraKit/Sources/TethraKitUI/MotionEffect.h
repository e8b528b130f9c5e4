#pragma once
// A widget drawn moved: faded, shifted down and scaled about the middle of its
// bottom edge, as the transcript's rows are while they arrive, leave or
// re-enter. In place it draws its widget untouched; moved, it draws the
// widget's picture with the pose.
#include <QGraphicsEffect>

#include "TethraKit/Conversation/RodaziLineView.h"

namespace tethra::ui {

class MotionEffect : public QGraphicsEffect {
 public:
  using Pose = TranscriptMotion::Pose;
  // `target`: the widget the effect is set on, which it draws.
  explicit MotionEffect(QWidget* target) : QGraphicsEffect(target), target_(target) {}

  void setPose(const Pose& pose);
  const Pose& pose() const { return pose_; }

  QRectF boundingRectFor(const QRectF& rect) const override;

 protected:
  void draw(QPainter* painter) override;

 private:
  Pose pose_;
  QWidget* target_;
};

}  // namespace tethra::ui
