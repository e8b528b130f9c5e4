#include "CorvaneCore/Motion/SymbolBounce.h"

#include <cmath>

#include "CorvaneCore/Motion/DampedSpring.h"

namespace corvane {

namespace {

DampedSpring bounceBackSpring() { return DampedSpring::of(SymbolBounce::springDuration, SymbolBounce::springBounce); }

constexpr double bounceGap = 1.0 - SymbolBounce::smallest;
// Close enough to the symbol's size that the last step to it cannot be seen.
constexpr double bounceRestEpsilon = 0.002;

}  // namespace

double SymbolBounce::duration() {
  static const double total = [] {
    const DampedSpring s = bounceBackSpring();
    return squeezeSeconds +
           settlingTime([&](double t) { return s.envelope(bounceGap, 0, t); }, s.decayRate(), bounceRestEpsilon);
  }();
  return total;
}

double SymbolBounce::scale(double since) {
  if (!(since > 0) || since >= duration()) return 1;
  if (since < squeezeSeconds) {
    const double f = since / squeezeSeconds;
    return 1 - bounceGap * (1 - (1 - f) * (1 - f));  // ease out into the squeeze
  }
  return smallest + bounceBackSpring().value(bounceGap, 0, since - squeezeSeconds);
}

}  // namespace corvane
