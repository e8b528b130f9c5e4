#pragma once
// One Mac window as the per-window input layer addresses it: its process,
// its frame in global points and its window-server layer. Only the fields the
// pointer checks read so far.
#include <cstdint>

#include "platform/Geometry.h"

namespace corvane {

struct WindowTarget {
  int64_t pid = 0;
  platform::Rect bounds;
  int64_t layer = 0;
  bool operator==(const WindowTarget&) const = default;
};

}  // namespace corvane
