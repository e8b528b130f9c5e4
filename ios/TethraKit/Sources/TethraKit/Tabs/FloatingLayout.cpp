#include "TethraKit/Tabs/FloatingLayout.h"

#include <cmath>
#include <utility>

namespace tethra {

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
