#include "CorvaneCore/Adapt/ProvenStart.h"

#include <algorithm>

#include "CorvaneCore/Format.h"

namespace corvane::ProvenStart {

GoodputEstimator starting(GoodputEstimator::time_point at) {
  GoodputEstimator g;
  g.cap = startCap;
  g.lastPressureAt = at - HostClock::fromSeconds(GoodputEstimator::holdAfterPressure);
  g.warming = false;
  return g;
}

bool isOpen(const GoodputEstimator& g) { return g.cap.has_value() && !g.restore && !g.warming; }

std::optional<int64_t> provenCap(std::span<const GoodputEstimator> all) {
  std::optional<int64_t> best;
  for (const GoodputEstimator& g : all) {
    if (isOpen(g) || !g.cap) continue;
    best = best ? std::min(*best, *g.cap) : *g.cap;
  }
  return best;
}

int64_t resolutionBudget(int64_t laddered, std::optional<int64_t> cap) {
  if (!cap) return laddered;
  return std::max(std::min(*cap, laddered), budgetFloor);
}

std::optional<int64_t> proofBps(std::span<const SendLedger::Entry> acked, HostClock::time_point at) {
  if (acked.empty()) return std::nullopt;
  HostClock::time_point oldest = acked.front().sentAt;
  int64_t bytes = 0;
  for (const SendLedger::Entry& e : acked) {
    oldest = std::min(oldest, e.sentAt);
    bytes += e.bytes;
  }
  double span = std::max(HostClock::seconds(at - oldest), minimumCrossing);
  return Format::rounded(8.0 * static_cast<double>(bytes) / span);
}

Step step(const GoodputEstimator& g, std::span<const SendLedger::Entry> acked, HostClock::time_point at) {
  Step result{g, std::nullopt};
  if (!isOpen(g)) return result;
  int64_t old = *g.cap;
  auto proof = proofBps(acked, at);
  if (!proof) return result;
  int64_t target = std::min(Format::rounded(gain * static_cast<double>(*proof)), riseCeiling);
  if (!(old < target)) return result;
  result.estimator.cap = target;
  result.estimator.restore.reset();
  result.estimator.warming = false;
  result.change = GoodputChange{GoodputCause::provenRise, old, target, *proof};
  return result;
}

}  // namespace corvane::ProvenStart
