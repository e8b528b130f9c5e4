#include "CorvaneCore/Adapt/StillRefreshFit.h"

#include <algorithm>
#include <cmath>

namespace corvane {

StillRefreshMemory StillRefreshMemory::notingResolutionChange() const {
  return {std::nullopt, std::nullopt, postponedInARow};
}

StillRefreshMemory StillRefreshMemory::notingOpeningIdr(int64_t bytes) const {
  StillRefreshMemory m = *this;
  if (bytes > 0 && !openingIdrBytes) m.openingIdrBytes = bytes;
  return m;
}

StillRefreshMemory StillRefreshMemory::notingRefresh(const StillRefreshSize& size) const {
  StillRefreshMemory m = *this;
  if (size.qp >= 0 && size.qp <= StillRefreshFit::maxQP && size.bytes > 0) {
    m.lastRefresh = size;
    m.postponedInARow = 0;
  }
  return m;
}

StillRefreshMemory StillRefreshMemory::notingPostponed() const {
  StillRefreshMemory m = *this;
  m.postponedInARow += 1;
  return m;
}

double StillRefreshFit::factorFor(int64_t qp) {
  return fullFactor * std::exp2(static_cast<double>(fullQP - qp) / qpPerHalving);
}

StillRefreshFit StillRefreshFit::choose(const StillRefreshLink& link, const StillRefreshMemory& memory, int64_t presetQP) {
  const int64_t cap = std::clamp<int64_t>(presetQP, fullQP, maxQP);
  if (!link.estimateBitsPerSecond || *link.estimateBitsPerSecond < 1) {
    return {link.isQueueEmpty && link.isDelayNormal ? full : postpone};
  }
  if (!link.isLinkBound) return {full};
  const double estimate = static_cast<double>(*link.estimateBitsPerSecond);
  double expected;
  if (memory.lastRefresh) {
    expected = static_cast<double>(memory.lastRefresh->bytes) *
               std::exp2(static_cast<double>(memory.lastRefresh->qp - fullQP) / qpPerHalving);
  } else if (memory.openingIdrBytes) {
    expected = static_cast<double>(*memory.openingIdrBytes) * openingFactor;
  } else {
    expected = static_cast<double>(unknownRefreshBytes);
  }
  const double budget = estimate * budgetSeconds * 0.125;
  if (expected <= budget) return {full};
  const auto steps = static_cast<int64_t>(std::ceil(std::log2(expected / budget) * qpPerHalving));
  const int64_t qp = fullQP + steps;
  if (qp < cap) return {scaled, qp, fullFactor * std::exp2(-static_cast<double>(steps) / qpPerHalving)};
  const double atCap = std::exp2(static_cast<double>(fullQP - cap) / qpPerHalving);
  if (memory.postponedInARow >= probeAfter && expected * atCap <= estimate * probeSeconds * 0.125) {
    return {probe, cap, fullFactor * atCap};
  }
  return {postpone};
}

}  // namespace corvane
