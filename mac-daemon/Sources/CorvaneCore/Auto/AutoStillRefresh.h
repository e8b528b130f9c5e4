#pragma once
// What a tab remembers of its sharper pictures at rest under automatic quality,
// and the encoder settings of one such picture. The memory is learned at one
// frame size: a frame of another size starts it afresh, except for the count of
// refreshes put off in a row.
#include <cstdint>
#include <optional>

#include "CorvaneCore/Adapt/StillRefreshFit.h"

namespace corvane::AutoStillRefresh {

struct Size {
  int64_t width = 0;
  int64_t height = 0;
  bool operator==(const Size&) const = default;
};

struct Encoding {
  int64_t qp = 0;
  double factor = 0;
  bool operator==(const Encoding&) const = default;
};

struct Memory {
  StillRefreshMemory fit = StillRefreshMemory::empty();
  std::optional<Size> size;

  // After one encoded frame: `restQP` is given only for the rest refresh itself.
  Memory noting(int64_t bytes, bool keyframe, std::optional<int64_t> restQP, Size frameSize) const;
  Memory notingPostponed() const;

  bool operator==(const Memory&) const = default;
};

// How to refresh now: put off while the queue is not empty or the delay not
// normal; else fitted to the link's proven capacity (no capacity: not the bottleneck).
StillRefreshFit choose(std::optional<int64_t> provenCapBps, bool isQueueEmpty, bool isDelayNormal,
                       const Memory& memory, int64_t presetQP);
// The encoder settings of a fit; none for a postponed refresh.
std::optional<Encoding> encoding(const StillRefreshFit& fit);

}  // namespace corvane::AutoStillRefresh
