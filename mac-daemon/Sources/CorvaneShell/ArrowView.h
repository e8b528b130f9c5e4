#pragma once
// The assistant's arrow as a person sees it: the overlay's pose painted in its 220 x 96 panel, the
// dart's tip at (110, 26): the click rings, the "Rodazi" pill in the pose's colour swinging from
// the tip's right to its left, its label under the pill's shadow, and the two darts cross-faded as
// the arrow turns, each with its shadow as one picture and shrunk by the press. Filling a panel's window, it cuts the window to
// what it draws, so no clear pixel of the panel covers the desktop. GUI thread only.
#include <QWidget>

class QPainter;

#include <memory>
#include <optional>

#include "CorvaneApp/Widget/RodaziPointerOverlay.h"

namespace corvane {

class ArrowView : public QWidget {
 public:
  explicit ArrowView(std::shared_ptr<RodaziPointerOverlay> overlay, QWidget* parent = nullptr);
  // Repaints when the pose changed since the last painting.
  void refresh();
  static QColor toneColor(PointerTone::Color tone);
  // The pose as painted into a device `size` pixels large: the panel's points scaled to it.
  static void paintPose(QPainter& p, const RodaziPointerOverlay::Pose& pose, QSizeF size);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::weak_ptr<RodaziPointerOverlay> overlay_;
  std::optional<RodaziPointerOverlay::Pose> painted_;
};

}  // namespace corvane
