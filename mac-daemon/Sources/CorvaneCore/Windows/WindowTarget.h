#pragma once
// One on-screen Mac window as the per-window input layer addresses it: its
// window number, its process, its frame in global points and its
// window-server layer. Compared field by field.
#include <cstdint>

#include "CorvaneCore/Geometry.h"

namespace corvane {

struct WindowTarget {
  int64_t id = 0;  // the window server's window number
  int64_t pid = 0;
  platform::Rect bounds;
  int64_t layer = 0;
  bool operator==(const WindowTarget&) const = default;
};

}  // namespace corvane
