#include "CorvaneShell/BusySpinner.h"

#include <QPainter>

#include <cmath>

namespace corvane {

BusySpinner::BusySpinner(int side, QColor color, QWidget* parent) : QWidget(parent), color_(color) {
  setFixedSize(side, side);
  timer_.setInterval(80);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] {
    step_ = (step_ + 1) % 8;
    update();
  });
}

void BusySpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const QPointF c(width() / 2.0, height() / 2.0);
  const double ring = width() * 5.0 / 14.0, dot = width() * 1.4 / 14.0;
  for (int i = 0; i < 8; ++i) {
    const double a = 2 * M_PI * i / 8;
    const int age = (step_ - i + 8) % 8;
    QColor shade = color_;
    shade.setAlphaF(float(color_.alphaF() * (1 - age / 9.0)));
    p.setBrush(shade);
    p.drawEllipse(c + QPointF(ring * std::cos(a), ring * std::sin(a)), dot, dot);
  }
}

}  // namespace corvane
