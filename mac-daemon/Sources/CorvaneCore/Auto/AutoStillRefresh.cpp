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

StillRefreshFit choose(std::optional<int64_t> provenCapBps, bool isQueueEmpty, bool isDelayNormal,
                       const Memory& memory, int64_t presetQP) {
  if (!isQueueEmpty || !isDelayNormal) return StillRefreshFit{StillRefreshFit::postpone};
  const StillRefreshLink link{provenCapBps, provenCapBps.has_value(), true, true};
  return StillRefreshFit::choose(link, memory.fit, presetQP);
}

std::optional<Encoding> encoding(const StillRefreshFit& fit) {
  switch (fit.kind) {
    case StillRefreshFit::scaled:
    case StillRefreshFit::probe:
      return Encoding{fit.qp, fit.factor};
    case StillRefreshFit::full:
      return Encoding{StillRefreshFit::fullQP, StillRefreshFit::fullFactor};
    case StillRefreshFit::postpone:
      break;
  }
  return std::nullopt;
}

}  // namespace corvane::AutoStillRefresh
