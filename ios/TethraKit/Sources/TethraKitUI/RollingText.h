#pragma once
// A label whose text rolls when it changes, as a counter counting up does:
// the old text rises out and fades while the new one rises in from below.
#include <optional>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Motion/Motion.h"
#include "TethraKitUI/CardText.h"

namespace tethra::ui {

class RollingLabel : public CardLabel {
 public:
  using time_point = corvane::HostClock::time_point;
  using CardLabel::CardLabel;

  // Shows `text`. With a motion, a text other than the one shown rolls in over it; without one, or
  // the first time, it shows at once.
  void rollTo(const QString& text, std::optional<Motion> motion, time_point now);
  bool rolling(time_point now) const { return roll_.isAnimating(now); }
  // 0 when the change starts, 1 once the new text stands alone.
  double progress(time_point now) const { return roll_.value(now); }
  // The text on its way out, while it rolls.
  const QString& outgoing() const { return outgoing_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString outgoing_;
  Animated<double> roll_{1.0};
  bool shown_ = false;
};

}  // namespace tethra::ui
