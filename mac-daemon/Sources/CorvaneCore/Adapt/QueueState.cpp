#include "CorvaneCore/Adapt/QueueState.h"

#include <algorithm>

namespace corvane {

QueueGate QueueGate::choose(std::span<const Viewer> viewers, double baseline) {
  if (viewers.size() == 1 && viewers.front().acksEveryFrame) {
    return ageGate(viewers.front().transportRtt.value_or(std::max(baseline, QueueState::minimumBaseline)));
  }
  return legacyGate();
}

bool QueueState::holds(int64_t bitrate) const {
  if (gate.kind == QueueGate::age) {
    if (unacked < minimumQueueFrames) return false;
    return oldestAge > gate.reference + ageMargin;
  }
  if (unackedBytes < minimumQueueBytes) return false;
  if (oldestAge >= escapeAfter) return false;
  double b = std::max(baseline, minimumBaseline);
  // In floating point: twice a very large bitrate would overflow a 64-bit count.
  double allowance = static_cast<double>(bitrate) * bytesFactor * 0.125 * b;
  if (allowance >= static_cast<double>(unackedBytes)) return false;
  return oldestAge > b + ageMargin;
}

}  // namespace corvane
