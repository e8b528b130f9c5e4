#include "CorvaneCore/Policies/TapCover.h"

#include "CorvaneCore/Policies/PlainGeometry.h"

namespace corvane {

std::optional<TapCover::Window> TapCover::cover(int64_t over, platform::Point at, const std::vector<Window>& windows,
                                                const std::set<int64_t>& clickable,
                                                const std::set<int64_t>& ignoring) {
  if (!plain::finite(at)) return std::nullopt;
  for (const Window& w : windows) {
    if (!clickable.contains(w.layer) || ignoring.contains(w.pid)) continue;
    if (!plain::usable(w.bounds) || !w.bounds.contains(at)) continue;
    if (w.pid == over) return std::nullopt;
    return w;
  }
  return std::nullopt;
}

}  // namespace corvane
