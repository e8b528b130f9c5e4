#pragma once
// Windows that are sheets, or children of other windows, so they are not listed as windows of their
// own.
#include <cstdint>
#include <set>
#include <span>

#include "CorvaneCore/Geometry.h"

namespace corvane {

struct SheetWindows {
  static constexpr double tolerance = 2;

  struct Entry {
    int64_t id = 0;
    platform::Rect frame;
  };

  // Windows whose frame matches a sheet frame within the tolerance on x, y, width and height.
  static std::set<int64_t> ids(std::span<const Entry> windows, std::span<const platform::Rect> sheetFrames);
  // Windows accessibility does not report as windows that lie inside another window's frame grown by
  // the tolerance, or that overlap an accessibility window while narrower and lower than it.
  static std::set<int64_t> childIds(std::span<const Entry> windows, const std::set<int64_t>& axWindowIds);
};

}  // namespace corvane
