#pragma once
// The pairing sphere on screen: each frame of the Qt-free ring model filled
// as one path per level and list, the check stroked with round caps and joins
// over its blurred glow. The widget repaints every 1/60 s while it is shown.
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "CorvaneApp/Dashboard/PairingRing.h"

class QPainter;

namespace corvane {

namespace PairingRingPaint {
// Paints one frame onto `painter` over a canvas of `width` points.
void paint(QPainter& painter, const PairingRing::Frame& frame, double width);
// The frame time now: seconds since 2001-01-01 UTC of the host clock's calendar time.
double now();
// A separable Gaussian blur of `radius` (its standard deviation is radius/2) over a premultiplied image.
QImage blurred(const QImage& image, double radius);
}  // namespace PairingRingPaint

class PairingRingView : public QWidget {
 public:
  struct Inputs {
    std::optional<VornPairingSecret> secret;
    std::optional<double> connectedAt;  // seconds since 2001-01-01 UTC
  };
  PairingRingView(double side, std::function<Inputs()> inputs, QWidget* parent = nullptr);
  bool animating() const { return timer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  std::function<Inputs()> inputs_;
  QTimer timer_;
  PairingRing::Frame frame_;
};

}  // namespace corvane
