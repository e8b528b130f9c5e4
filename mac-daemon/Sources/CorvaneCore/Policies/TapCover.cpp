#include "CorvaneCore/Policies/TapCover.h"

#include "CorvaneCore/Policies/PlainGeometry.h"

namespace corvane {

namespace {

// The first window at the point that counts; `target` tells whether it is the one clicked into.
template <class Target>
std::optional<TapCover::Window> firstAt(platform::Point at, const std::vector<TapCover::Window>& windows,
                                        const std::set<int64_t>& clickable, const std::set<int64_t>& ignoring,
                                        Target target) {
  if (!plain::finite(at)) return std::nullopt;
  for (const TapCover::Window& w : windows) {
    if (!clickable.contains(w.layer) || ignoring.contains(w.pid)) continue;
    if (!plain::usable(w.bounds) || !w.bounds.contains(at)) continue;
    if (target(w)) return std::nullopt;
    return w;
  }
  return std::nullopt;
}

}  // namespace

std::optional<TapCover::Window> TapCover::cover(int64_t over, platform::Point at, const std::vector<Window>& windows,
                                                const std::set<int64_t>& clickable,
                                                const std::set<int64_t>& ignoring) {
  return firstAt(at, windows, clickable, ignoring, [over](const Window& w) { return w.pid == over; });
}

std::optional<TapCover::Window> TapCover::coverOfWindow(int64_t window, platform::Point at,
                                                        const std::vector<Window>& windows,
                                                        const std::set<int64_t>& clickable,
                                                        const std::set<int64_t>& ignoring) {
  return firstAt(at, windows, clickable, ignoring, [window](const Window& w) { return w.id == window; });
}

}  // namespace corvane
