#include "CorvaneEngine/Sessions/CursorReturn.h"

#include <algorithm>
#include <cmath>

namespace corvane {

bool CursorReturn::shouldReturn(platform::Point cursor, const std::optional<platform::Rect>& virtualDisplay, bool lent,
                                bool deviceHasWindow) {
  if (virtualDisplay && virtualDisplay->contains(cursor)) return true;
  return lent && deviceHasWindow;
}

std::optional<CursorReturn::Display> CursorReturn::ownerScreen(platform::DisplayID main,
                                                               const std::vector<Display>& displays,
                                                               std::optional<platform::DisplayID> virtualDisplay) {
  std::vector<Display> candidates;
  for (const auto& d : displays)
    if (!virtualDisplay || d.id != *virtualDisplay) candidates.push_back(d);
  if (candidates.empty()) return std::nullopt;
  for (const auto& d : candidates)
    if (d.id == main) return d;
  for (const auto& d : candidates)
    if (d.isBuiltIn) return d;
  return candidates.front();
}

std::optional<platform::Point> CursorReturn::edge(platform::Point p, const std::vector<platform::Rect>& screens) {
  std::optional<platform::Point> best;
  double bestDistance = 0;
  for (const auto& s : screens) {
    const platform::Point clamped{std::clamp(p.x, s.minX(), std::max(s.minX(), s.maxX() - 1)),
                                  std::clamp(p.y, s.minY(), std::max(s.minY(), s.maxY() - 1))};
    const double distance = std::hypot(clamped.x - p.x, clamped.y - p.y);
    if (!best || distance < bestDistance) {
      best = clamped;
      bestDistance = distance;
    }
  }
  return best;
}

platform::Point CursorReturn::target(const platform::Rect& screen) {
  return {std::round(screen.midX()), std::round(screen.midY())};
}

}  // namespace corvane
