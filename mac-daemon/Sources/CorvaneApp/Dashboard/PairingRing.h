#pragma once
// The pairing sphere as data: for one frame time, secret and pairing moment,
// the circles of the turning 3,000-point sphere and of the dot code's
// twinkling specks, each list with the one colour it is filled with, and the
// check mark's polyline cut to the part drawn so far. Every frame is a pure
// function of its inputs; the toolkit only fills and strokes what it gets.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "CorvaneCore/Pairing/VornCode.h"
#include "CorvaneCore/Pairing/VornPairing.h"

namespace corvane::PairingRing {

inline constexpr int orbPoints = 3000;
inline constexpr int levels = 5;
inline constexpr uint64_t orbSeed = 0x0B5E55ED;
inline constexpr double turnRate = 0.45;  // rad/s about the vertical axis
inline constexpr double tilt = 0.4;       // rad about the horizontal axis
inline constexpr double lockSeconds = 1.3;
inline constexpr double orbRadiusShare = 0.44;
inline constexpr double circleShare = 0.62;
inline constexpr double codeShare = 0.3;
inline constexpr double checkShare = 0.22;
inline constexpr double checkWidthShare = 0.024;
inline constexpr double glowRadiusShare = 0.02;
inline constexpr double glowOpacity = 0.55;

struct OrbPoint {
  double x = 0, y = 0, z = 0, w = 0;
};
// Built once per process, on first use.
const std::array<OrbPoint, orbPoints>& orb();

// u(s): the top 53 bits of s as a number in [0, 1).
inline double unit(uint64_t s) { return static_cast<double>(s >> 11) * 0x1.0p-53; }
inline uint64_t lcg(uint64_t s) { return s * 6364136223846793005ull + 1442695040888963407ull; }
// Quadratic ease-in-out, 0 below 0 and for NaN, 1 from 1 on.
double ease(double t);
// 0 unpaired, then rising to 1 over 1.3 s from `connectedAt` (reference seconds).
double lockAt(double now, std::optional<double> connectedAt);

struct Circle {
  double x = 0, y = 0, r = 0;
};

// A fill colour in one of two forms: sRGB components, or hue, saturation and
// brightness (all 0..1); `alpha` multiplies either.
struct Colour {
  enum class Form { rgb, hsv } form = Form::rgb;
  double a = 0, b = 0, c = 0;
  double alpha = 1;
};

struct Level {
  std::vector<Circle> circles;
  Colour colour;
};

struct Point {
  double x = 0, y = 0;
};

// One frame; kept by the view and filled again each frame, so that after the
// first one a frame reuses its lists' storage.
struct Frame {
  double lock = 0;
  std::array<Level, levels> sphere;
  // Empty without a secret and once lock reaches 1.
  std::array<Level, levels> code;
  bool codeShown = false;
  // The drawn part of the check (from its start), empty at or below lock 0.5.
  std::vector<Point> check;
  double checkFraction = 0;
  double checkWidth = 0;
  double glowRadius = 0;

  // The dots of the secret last drawn: the layout is the same every frame.
  std::optional<uint64_t> dotsOf;
  std::vector<VornCode::Dot> dots;
};

inline constexpr Colour checkColour{Colour::Form::rgb, 0.2, 0.84, 0.46, 1};
// The check's full polyline for a canvas width and centre.
std::array<Point, 3> checkLine(double width, Point centre);

// `now` and `connectedAt` in seconds since 2001-01-01 UTC; radii follow `width`.
void frame(Frame& out, double now, const std::optional<VornPairingSecret>& secret,
           std::optional<double> connectedAt, double width, double height);

// What assistive technology reads for the ring.
std::string_view accessibleName(bool connected);

}  // namespace corvane::PairingRing
