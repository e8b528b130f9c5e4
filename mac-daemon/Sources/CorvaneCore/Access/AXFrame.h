#pragma once
// A rectangle in window-relative fractions (origin at the window's top-left corner).
#include <boost/json/object.hpp>

namespace corvane {

struct AXFrame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double centerX() const { return x + width * 0.5; }
  double centerY() const { return y + height * 0.5; }

  // Wire form: {"x", "y", "w", "h"}.
  boost::json::object json() const { return {{"x", x}, {"y", y}, {"w", width}, {"h", height}}; }

  bool operator==(const AXFrame&) const = default;
};

// Which before and after pictures a changes request asks for (an option set).
struct AXEffectAsk {
  int rawValue = 0;
  static constexpr int base = 1;   // keep the current frame as the before picture
  static constexpr int image = 2;  // attach the effect picture of the changes

  bool contains(int option) const { return (rawValue & option) == option; }
  bool isEmpty() const { return rawValue == 0; }
  bool operator==(const AXEffectAsk&) const = default;
};

}  // namespace corvane
