#pragma once
// The small round markers before a window's name, and the assistant's own
// colour, which her dot, her pointer, the panel's accent and the orb's azure
// all take from one constant. The assistant's dot breathes: its glow and
// scale swing on a 0.9 s ease-in-out that reverses forever.
#include <array>
#include <string>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Motion/Motion.h"

namespace tethra {

// An opaque colour in the Display P3 space.
struct P3Color {
  double red = 0, green = 0, blue = 0;
  friend constexpr bool operator==(const P3Color&, const P3Color&) = default;
};

// The assistant's colour.
inline constexpr P3Color rodaziBlue{0.15, 0.53, 0.98};

// The dot's kinds: the window in view here, the assistant's window, and a
// window she holds for later.
struct WindowDot {
  enum Value { here, rodazi, rodaziHolding };
  static constexpr std::array<Value, 3> allCases{here, rodazi, rodaziHolding};
  static constexpr P3Color rodaziColor = rodaziBlue;
  static constexpr double hereOpacity = 0.55;
  static constexpr double holdingOpacity = 0.6;
  static std::string name(Value d);
};

// The breathing of the assistant's dot from the moment it appeared.
struct RodaziDotBreath {
  using time_point = corvane::HostClock::time_point;
  static Motion breathing() { return Motion::easeInOut(0.9).repeatingForever(true); }

  double shadowOpacity = 0.2;
  double shadowRadius = 1;
  double scale = 1;

  // The look `now`, for a dot that appeared at `appeared`; 0 … 1 of the glow first rises, then swings.
  static RodaziDotBreath at(time_point appeared, time_point now);
  std::string plainText() const;
};

}  // namespace tethra
