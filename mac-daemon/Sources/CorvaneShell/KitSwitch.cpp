#include "CorvaneShell/KitSwitch.h"

#include <QPainter>

#include "CorvaneQtBase/SystemColors.h"

namespace corvane {

KitSwitch::KitSwitch(bool on, std::function<void(bool)> onFlip, Size size, QWidget* parent)
    : QAbstractButton(parent), size_(size) {
  setCheckable(true);
  setChecked(on);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  QObject::connect(this, &QAbstractButton::clicked, this, [onFlip = std::move(onFlip)](bool checked) {
    if (onFlip) onFlip(checked);
  });
}

QSize KitSwitch::sizeHint() const { return size_ == Size::small ? QSize(32, 18) : QSize(40, 22); }

void KitSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QSize want = sizeHint();
  const QRectF track(0.5, (height() - want.height()) / 2.0 + 0.5, want.width() - 1, want.height() - 1);
  QColor ground = isChecked() ? SystemColors::green() : QColor(120, 120, 128, 70);
  QColor knob = Qt::white;
  if (!isEnabled()) {
    ground.setAlphaF(ground.alphaF() * 0.45f);
    knob.setAlphaF(0.8f);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(ground);
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  const double d = track.height() - 4;
  const double x = isChecked() ? track.right() - 2 - d : track.left() + 2;
  p.setBrush(QColor(0, 0, 0, 40));
  p.drawEllipse(QRectF(x, track.top() + 2.5, d, d));
  p.setBrush(knob);
  p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

}  // namespace corvane
