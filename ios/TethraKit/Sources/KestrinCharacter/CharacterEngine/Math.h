#pragma once
// Small pure helpers every part of the character relies on: rotation in one
// fixed axis order, the perspective projection, rounding, easing curves, a
// deterministic hash with the noises built on it, and colour mixing. Their
// results are exact to the last digit, so a frame computed twice is the same.
#include <string>
#include <string_view>

namespace kestrin {

struct P2 {
  double x = 0;
  double y = 0;
  friend bool operator==(const P2&, const P2&) = default;
};
struct P3 {
  double x = 0;
  double y = 0;
  double z = 0;
  friend bool operator==(const P3&, const P3&) = default;
};
// A quaternion, scalar last.
struct Quat {
  double x = 0;
  double y = 0;
  double z = 0;
  double w = 1;
  friend bool operator==(const Quat&, const Quat&) = default;
};
// A projected point: x and y scaled by the perspective factor k, z unchanged.
struct Projected {
  double x = 0;
  double y = 0;
  double z = 0;
  double k = 1;
  friend bool operator==(const Projected&, const Projected&) = default;
};

// Radius of the sphere the eye outlines wrap on, and the focal distance.
inline constexpr double R = 120;
inline constexpr double F = 620;

// Rotation about x, then y, then z given in degrees, composed as (Qz·Qx)·Qy:
// applied to a vector the y turn acts first, then x, then z.
Quat quatFromEuler(double ax, double ay, double az);
// The Hamilton product a·b.
Quat qmul(const Quat& a, const Quat& b);
// v rotated by q (q is not normalised first).
P3 rotQ(const Quat& q, const P3& v);
// Perspective with depth scale s: k = F / (F − z·s), and 6.2e6 when the
// divisor is below 0.0001 in size.
Projected project(const P3& p, double s);

// Rounding to 1, 2 or 3 decimals, halves upward (also for negatives).
double q1(double x);
double q2(double x);
double q3(double x);

// "snappy", "spring", and smoothstep for every other name; t is not clamped.
double ease(std::string_view name, double t);

// A value in [0, 1) from x quantised to steps of 1/1024; 0 for infinity and NaN.
double hash01(double x);
// A value in [−1, 1).
double hash(double x);
// Smooth value noise through a fresh random value every period.
double sn(double t, double seed, double offset, double period);
// Saccade noise: a new target every 1100 ms, reached within 140 ms, then held.
double sacc(double t, double seed, double offset);

// The colour between a and b at fraction t (not clamped), as "#rrggbb" in
// lower case. Each text's first character is dropped whatever it is and the
// rest read as a signed hexadecimal number; unreadable text counts as 0.
std::string mixHex(std::string_view a, std::string_view b, double t);

}  // namespace kestrin
