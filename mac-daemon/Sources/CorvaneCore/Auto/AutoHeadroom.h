#pragma once
// The budget asked of the encoder on a bottleneck link leaves a fifth of it free.
#include <cstdint>

namespace corvane {

struct AutoHeadroom {
  static constexpr double boundShare = 0.8;
  static int64_t budget(int64_t budget, bool isLinkBound);
};

}  // namespace corvane
