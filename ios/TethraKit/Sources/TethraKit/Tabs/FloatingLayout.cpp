#include "TethraKit/Tabs/FloatingLayout.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tethra {

FloatingLayout::Rect FloatingLayout::box(const Rect& r) {
  const double cx = r.x + r.width / 2, cy = r.y + r.height / 2;
  return {cx - r.width * boxShare * 0.5, cy - r.height * boxShare * 0.5, r.width * boxShare, r.height * boxShare};
}

FloatingLayout::Rect FloatingLayout::fit(const Size& window, const Rect& in) {
  const double cx = in.x + in.width / 2, cy = in.y + in.height / 2;
  if (!(window.width > 0) || !(window.height > 0) || !(in.width > 0) || !(in.height > 0)) return {cx, cy, 0, 0};
  const double factor = std::min(in.height / window.height, in.width / window.width);
  const double w = window.width * factor, h = window.height * factor;
  return {cx - w / 2, cy - h / 2, w, h};
}

double FloatingLayout::scale(const Size& window, const Rect& shown) {
  return window.width > 0 ? shown.width / window.width : 1;
}

double FloatingLayout::cornerRadius(double page, std::optional<double> window, double scale) {
  if (!window || !(*window > 0) || !(scale > 0)) return page;
  return std::max(page, *window * scale);
}

std::optional<FloatingLayout::Size> FloatingLayout::size(double keepingWidth, const Size& aspectOf) {
  if (!(keepingWidth > 0) || !(aspectOf.width > 0) || !(aspectOf.height > 0)) return std::nullopt;
  // std::round rounds halves away from zero.
  return Size{keepingWidth, std::round(keepingWidth * aspectOf.height / aspectOf.width)};
}

std::optional<FloatingLayout::Size> FloatingLayout::resized(const std::optional<Size>& size, const Size& current) {
  if (!size || !(size->width > 0) || !(size->height > 0)) return std::nullopt;
  if (std::abs(size->width - current.width) >= resizeSlack || std::abs(size->height - current.height) >= resizeSlack)
    return size;
  return std::nullopt;
}

bool TrafficLightZone::contains(FloatingLayout::Point point, const FloatingLayout::Rect& mirror, int64_t streamWidth,
                                int64_t streamHeight) {
  if (!mirror.contains(point) || streamWidth < 1 || streamHeight < 1 || !(mirror.width > 0)) return false;
  const double factor = mirror.width / (double(streamWidth) / 2);
  FloatingLayout::Rect zone{mirror.x, mirror.y, clusterPoints.width * factor, clusterPoints.height * factor};
  return zone.contains(point);
}

GenieClock::~GenieClock() { resumeAll(); }

void GenieClock::advance(double dt) {
  if (isDone) return;
  elapsed += dt > 0 ? dt : 0;
  if (elapsed >= duration_) {
    isDone = true;
    resumeAll();
  }
}

void GenieClock::tick(corvane::HostClock::time_point now) {
  auto previous = std::exchange(last_, now);
  if (previous) advance(std::chrono::duration<double>(now - *previous).count());
}

void GenieClock::wait(std::function<void()> resume) {
  if (!resume) return;
  if (isDone) return resume();
  waiters_.push_back(std::move(resume));
}

void GenieClock::resumeAll() {
  // Taken out first: a waiter that waits again joins a fresh list and is not resumed twice here.
  auto waiting = std::exchange(waiters_, {});
  for (auto& w : waiting) w();
}

}  // namespace tethra
