#pragma once
// The bounce a symbol gives when what it marks changes (a check that turns up once a device has
// paired): a quick squeeze to 0.8 of its size, then a spring back that overshoots a little and
// comes to rest at its own size. A function of the time since the change, so any clock drives it.

namespace corvane {

struct SymbolBounce {
  static constexpr double squeezeSeconds = 0.12;
  static constexpr double smallest = 0.8;
  // The spring back, by duration and bounce.
  static constexpr double springDuration = 0.45, springBounce = 0.5;

  // The symbol's scale `since` seconds after the change: 1 before it and once the motion is over.
  static double scale(double since);
  // How long the whole motion lasts, the squeeze included.
  static double duration();
};

}  // namespace corvane
