#include "CorvaneCore/Auto/AutoStillRefresh.h"

namespace corvane::AutoStillRefresh {

Memory Memory::noting(int64_t bytes, bool keyframe, std::optional<int64_t> restQP, Size frameSize) const {
  Memory next;
  next.fit.postponedInARow = fit.postponedInARow;
  if (size && *size == frameSize) {
    next.fit.lastRefresh = fit.lastRefresh;
    next.fit.openingIdrBytes = fit.openingIdrBytes;
  }
  if (keyframe) {
    if (restQP) {
      if (bytes >= 1 && *restQP >= 0 && *restQP <= StillRefreshFit::maxQP) {
        next.fit.lastRefresh = StillRefreshSize{bytes, *restQP};
        next.fit.postponedInARow = 0;
      }
    } else if (!next.fit.openingIdrBytes && bytes >= 1) {
      next.fit.openingIdrBytes = bytes;
    }
  }
  next.size = frameSize;
  return next;
}

Memory Memory::notingPostponed() const {
  Memory next = *this;
  next.fit.postponedInARow += 1;
  return next;
}

}  // namespace corvane::AutoStillRefresh
