#include "TethraKit/Tabs/ChromeGeometry.h"

#include <algorithm>

namespace tethra {

std::optional<double> ChromeAutoHide::holdRemaining(std::optional<corvane::HostClock::time_point> lastInteraction,
                                                    corvane::HostClock::time_point now, double hold) {
  if (!lastInteraction) return std::nullopt;
  const double since = std::chrono::duration<double>(now - *lastInteraction).count();
  if (since < 0 || since >= hold) return std::nullopt;
  return hold - since;
}

bool ChromeAutoHide::collapses(const ChromeContext& c) {
  return c.enabled && !c.showingLauncher && !c.revealed && !c.keyboardOnScreen && !c.opening;
}

bool ChromeAutoHide::isInRevealZone(Point p, const Rect& mirror) { return !mirror.contains(p); }

bool ChromeAutoHide::isInTouchRevealZone(Point p, const Rect& mirror) {
  const Rect inner{mirror.x + touchBand, mirror.y + touchBand, mirror.width - 2 * touchBand,
                   mirror.height - 2 * touchBand};
  return !mirror.contains(p) || !inner.contains(p);
}

bool ChromeAutoHide::moved(std::optional<Point> from, Point to) {
  return from && (std::abs(to.x - from->x) > moveThreshold || std::abs(to.y - from->y) > moveThreshold);
}

bool ChromeAutoHide::isOnChrome(Point p, const Rect& mirror) {
  return mirror.height > 0 && (p.y < mirror.y || p.y > mirror.y + mirror.height);
}

bool ChromeAutoHide::leftTowardChrome(std::optional<Point> lastPoint, const Rect& mirror) {
  return lastPoint && mirror.height > 0 &&
         (lastPoint->y <= mirror.y + edgeBand || lastPoint->y >= mirror.y + mirror.height - edgeBand);
}

double StackDepth::scale(double depth) {
  if (depth == 0) return 1;
  if (depth > 0) return std::max(1 - depth * shrinkPerLevel, smallest);
  return 1 - depth * growPerLevel;
}

double StackDepth::opacity(double depth) { return std::max(1 - std::abs(depth), 0.0); }

FloatingLayout::Rect StackDepth::lerp(const FloatingLayout::Rect& a, const FloatingLayout::Rect& b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  auto mix = [t](double from, double to) { return from + (to - from) * t; };
  return {mix(a.x, b.x), mix(a.y, b.y), mix(a.width, b.width), mix(a.height, b.height)};
}

FloatingLayout::Point StackDepth::anchor(const FloatingLayout::Rect& r, const FloatingLayout::Rect& c) {
  if (!(r.width > 0) || !(r.height > 0)) return {0.5, 0.5};
  return {(c.x + c.width / 2 - r.x) / r.width, (c.y + c.height / 2 - r.y) / r.height};
}

}  // namespace tethra
