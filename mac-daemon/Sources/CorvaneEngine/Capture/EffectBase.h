#pragma once
// The "before" picture of a tab kept for the next effect picture: the look
// ledger's sequence number when it was kept, and the picture itself. Shared by
// reference and never changed after it is made.
#include <cstdint>

#include "CorvaneEngine/Video/PixelBuffer.h"

namespace corvane {

struct EffectBase {
  int64_t seq = 0;
  PixelBuffer image;
};

}  // namespace corvane
