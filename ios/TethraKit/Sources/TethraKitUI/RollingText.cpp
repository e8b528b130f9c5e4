#include "TethraKitUI/RollingText.h"

#include <QPainter>

namespace tethra::ui {

void RollingLabel::rollTo(const QString& text, std::optional<Motion> motion, time_point now) {
  if (shown_ && text == cardText()) return;
  const QString before = QLabel::text();
  setCardText(text);
  if (!shown_ || !motion) {
    shown_ = true;
    outgoing_.clear();
    roll_.set(1.0);
    return;
  }
  outgoing_ = before;
  roll_.set(0.0);
  roll_.animate(1.0, *motion, now);
  update();
}

void RollingLabel::paintEvent(QPaintEvent* event) {
  const auto now = corvane::HostClock::now();
  if (!rolling(now)) {
    outgoing_.clear();
    CardLabel::paintEvent(event);
    return;
  }
  const double t = progress(now);
  // Each text travels half a line: the old one up and out, the new one up from below.
  const double travel = fontMetrics().height() / 2.0;
  QPainter p(this);
  p.setFont(font());
  p.setPen(palette().color(QPalette::WindowText));
  const QRectF box = contentsRect();
  const int flags = static_cast<int>(alignment()) | Qt::TextWordWrap;
  p.setOpacity(1 - t);
  p.drawText(box.translated(0, -t * travel), flags, outgoing_);
  p.setOpacity(t);
  p.drawText(box.translated(0, (1 - t) * travel), flags, QLabel::text());
}

}  // namespace tethra::ui
