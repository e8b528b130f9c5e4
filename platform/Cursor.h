#pragma once
// The current system cursor and the two text cursors, compared as the Parts
// compare them: hot spot and image size, else the image bytes.
#include <memory>
#include <optional>
#include <string>

#include "platform/Geometry.h"

namespace platform {

struct CursorImage {
  Point hotSpot;
  Size imageSize;  // points
  std::optional<std::string> tiff;  // the image's bytes; nothing when it has none
};

class Cursors {
 public:
  virtual ~Cursors() = default;
  virtual std::optional<CursorImage> currentSystemCursor() = 0;
  virtual CursorImage iBeam() = 0;
  virtual CursorImage iBeamForVerticalLayout() = 0;
};

}  // namespace platform
