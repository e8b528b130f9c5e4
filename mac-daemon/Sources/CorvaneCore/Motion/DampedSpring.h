#pragma once
// One damped oscillator for every spring motion of the host and the kit: a value pulled toward its
// target with natural frequency ω and damping ratio ζ, possibly starting with a velocity. A spring
// given by duration and bounce has ω = 2π / duration and ζ = 1 − bounce (bounce 0: no overshoot).
// Displacements are measured from the start: a motion that must cover `target` begins at 0.

namespace corvane {

struct DampedSpring {
  double omega = 0;  // natural frequency, radians per second
  double zeta = 1;   // damping ratio; 1 is critical, below it the value overshoots

  static constexpr double settleEpsilon = 0.3;

  // ω = 2π / duration, ζ = 1 − bounce; a duration and a damping ratio are kept away from 0.
  static DampedSpring of(double duration, double bounce);
  // The kit's spelling: natural period and damping ratio.
  static DampedSpring response(double period, double dampingRatio);

  // The displacement from the start at `time` seconds of a motion that must cover `target` with
  // initial velocity `velocity` (units per second).
  double value(double target, double velocity, double time) const;
  // The velocity of that motion at `time`.
  double velocity(double target, double velocity, double time) const;
  // An upper bound of the distance still to go at `time`, over every oscillation of the motion.
  double envelope(double target, double velocity, double time) const;
  // The rate at which the slowest term of the motion dies out: ζω when ζ ≤ 1, ω(ζ − √(ζ² − 1)) above.
  double decayRate() const;

  friend bool operator==(const DampedSpring&, const DampedSpring&) = default;
};

// The time after which a motion whose distance still to go is bounded by `envelope(t)` stays
// within `epsilon`; the bound must eventually decrease toward 0. Components of a vector motion
// combine their envelopes (for instance as a Euclidean norm) before asking.
template <class Envelope>
double settlingTime(const Envelope& envelope, double decayRate, double epsilon) {
  if (!(epsilon > 0) || !(decayRate > 0)) return 0;
  // Past its peak every envelope here decreases; a peak lies within a few time constants.
  const double tau = 1 / decayRate;
  double hi = tau;
  int guard = 0;
  while ((envelope(hi) > epsilon || envelope(hi * 1.01) > envelope(hi)) && guard++ < 200) hi *= 1.5;
  // The last moment the bound reaches epsilon: scan back in small steps, then halve the step.
  const double step = tau / 64;
  double lo = hi;
  while (lo > 0 && envelope(lo) <= epsilon) lo -= step;
  if (lo <= 0) return envelope(0) > epsilon ? step : 0;
  double a = lo, b = lo + step;  // envelope(a) > epsilon >= envelope(b)
  for (int i = 0; i < 40; ++i) {
    const double m = (a + b) / 2;
    (envelope(m) > epsilon ? a : b) = m;
  }
  return b;
}

}  // namespace corvane
