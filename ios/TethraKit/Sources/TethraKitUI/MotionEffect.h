#pragma once
// A widget drawn moved: faded, shifted down and scaled about the middle of its
// bottom edge (or another anchor), as the transcript's rows are while they
// arrive, leave or re-enter, and the panel's conversation card as it opens. In place it draws its widget untouched; moved, it draws the
// widget's picture with the pose.
#include <QGraphicsEffect>
#include <QPointF>

#include "TethraKit/Conversation/RodaziLineView.h"

namespace tethra::ui {

class MotionEffect : public QGraphicsEffect {
 public:
  using Pose = TranscriptMotion::Pose;
  // `target`: the widget the effect is set on, which it draws.
  explicit MotionEffect(QWidget* target) : QGraphicsEffect(target), target_(target) {}

  void setPose(const Pose& pose);
  const Pose& pose() const { return pose_; }
  // Where the scale is anchored, as fractions of the widget's width and height: the bottom
  // edge's middle unless set.
  void setAnchor(QPointF fraction) { anchor_ = fraction; }

  QRectF boundingRectFor(const QRectF& rect) const override;

 protected:
  void draw(QPainter* painter) override;

 private:
  Pose pose_;
  QWidget* target_;
  QPointF anchor_{0.5, 1};
};

}  // namespace tethra::ui
