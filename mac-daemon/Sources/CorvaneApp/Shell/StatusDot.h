#pragma once
// The coloured badge of the menu-bar icon as a value: which state it shows,
// whether it is hidden, its size and where its centre lies relative to the
// icon's centre (over the hole the corner mark erased), its colour and the
// device count it reads from two devices on.
#include <optional>
#include <string>

#include "CorvaneCore/Policies/MirrorSummary.h"
#include "platform/Geometry.h"

namespace corvane {

class StatusDot {
 public:
  enum class Fill { blue, green };
  static constexpr double smallDiameter = 6;
  static constexpr double badgeDiameter = 10;
  // The count's bold system font, in points.
  static constexpr double countFontSize = 8;

  // Stores the state; nil or free hides the dot, otherwise it takes the size
  // of its state (10 points with a count, else 6) centred on the hole.
  void show(std::optional<MenuBarState> state);

  const std::optional<MenuBarState>& state() const { return state_; }
  bool hidden() const { return hidden_; }
  double width() const { return width_; }
  double height() const { return height_; }
  // Offsets of the dot's centre from the image's centre (y downward).
  double centerX() const { return centerX_; }
  double centerY() const { return centerY_; }
  // Green while streaming, blue otherwise.
  Fill fill() const;
  // The device count drawn on the dot, from two devices on.
  std::optional<std::string> text() const;
  // The dot's frame in an image of `imageWidth` × `imageHeight` points.
  platform::Rect frame(double imageWidth, double imageHeight) const;

 private:
  std::optional<MenuBarState> state_;
  bool hidden_ = true;
  double width_ = smallDiameter, height_ = smallDiameter;
  double centerX_ = 12, centerY_ = 5;
};

}  // namespace corvane
