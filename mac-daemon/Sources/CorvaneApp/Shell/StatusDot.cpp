#include "CorvaneApp/Shell/StatusDot.h"

#include "CorvaneApp/Shell/StatusSymbol.h"

namespace corvane {

void StatusDot::show(std::optional<MenuBarState> state) {
  state_ = state;
  if (!state || state->state == MenuBarState::Case::free) {
    hidden_ = true;
    return;
  }
  const double d = state->badge() ? badgeDiameter : smallDiameter;
  width_ = height_ = d;
  centerX_ = (StatusSymbol::imageWidth - d) / 2;
  centerY_ = (StatusSymbol::imageHeight - d) / 2;
  hidden_ = false;
}

StatusDot::Fill StatusDot::fill() const {
  return state_ && state_->state == MenuBarState::Case::streaming ? Fill::green : Fill::blue;
}

std::optional<std::string> StatusDot::text() const { return state_ ? state_->badge() : std::nullopt; }

platform::Rect StatusDot::frame(double imageWidth, double imageHeight) const {
  const double cx = imageWidth / 2 + centerX_, cy = imageHeight / 2 + centerY_;
  return {cx - width_ / 2, cy - height_ / 2, width_, height_};
}

}  // namespace corvane
