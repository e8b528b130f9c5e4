#include "CorvaneCore/Policies/SheetWindows.h"

#include <cmath>

#include "CorvaneCore/Policies/PlainGeometry.h"

namespace corvane {

namespace {

bool sheetMatches(const platform::Rect& a, const platform::Rect& b) {
  return std::abs(a.minX() - b.minX()) <= SheetWindows::tolerance &&
         std::abs(a.minY() - b.minY()) <= SheetWindows::tolerance &&
         std::abs(a.width - b.width) <= SheetWindows::tolerance &&
         std::abs(a.height - b.height) <= SheetWindows::tolerance;
}

}  // namespace

std::set<int64_t> SheetWindows::ids(std::span<const Entry> windows, std::span<const platform::Rect> sheetFrames) {
  std::set<int64_t> out;
  for (const Entry& w : windows) {
    if (!plain::usable(w.frame)) continue;
    for (const platform::Rect& sheet : sheetFrames) {
      if (plain::usable(sheet) && sheetMatches(w.frame, sheet)) {
        out.insert(w.id);
        break;
      }
    }
  }
  return out;
}

std::set<int64_t> SheetWindows::childIds(std::span<const Entry> windows, const std::set<int64_t>& axWindowIds) {
  std::set<int64_t> out;
  for (const Entry& w : windows) {
    if (axWindowIds.contains(w.id) || !plain::usable(w.frame)) continue;
    for (const Entry& other : windows) {
      if (other.id == w.id || !plain::usable(other.frame)) continue;
      const platform::Rect grown = other.frame.insetBy(-tolerance, -tolerance);
      const bool inside = grown.contains(w.frame);
      const bool beside = axWindowIds.contains(other.id) && grown.intersects(w.frame) &&
                          w.frame.width < other.frame.width && w.frame.height < other.frame.height;
      if (inside || beside) {
        out.insert(w.id);
        break;
      }
    }
  }
  return out;
}

}  // namespace corvane
