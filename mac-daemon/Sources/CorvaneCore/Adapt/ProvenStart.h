#pragma once
// A cautious start for a viewer's goodput cap: open at 2 Mbit/s and raise the cap only by proof,
// to twice the rate at which the frames an acknowledgement covers got through (at most 50 Mbit/s).
#include <cstdint>
#include <optional>
#include <span>

#include "CorvaneCore/Adapt/SendLedger.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Measure/GoodputChange.h"
#include "CorvaneCore/Measure/GoodputEstimator.h"

namespace corvane::ProvenStart {

inline constexpr int64_t startCap = 2'000'000;
inline constexpr double gain = 2.0;
inline constexpr double minimumCrossing = 0.001;
inline constexpr int64_t riseCeiling = 50'000'000;
inline constexpr int64_t budgetFloor = 250'000;

struct Step {
  GoodputEstimator estimator;
  std::optional<GoodputChange> change;
  bool operator==(const Step&) const = default;
};

GoodputEstimator starting(GoodputEstimator::time_point at);
// Still under the proven start: a cap, no restore episode, not warming.
bool isOpen(const GoodputEstimator& estimator);
// The smallest cap among the estimators that have left the proven start.
std::optional<int64_t> provenCap(std::span<const GoodputEstimator> all);
int64_t resolutionBudget(int64_t laddered, std::optional<int64_t> provenCap);
// `at` of the proof and the step is on the send ledger's clock (HostClock), not the estimator's.
// Bits of the covered frames over the time since the oldest of them was sent (at least 1 ms).
std::optional<int64_t> proofBps(std::span<const SendLedger::Entry> acked, HostClock::time_point at);
Step step(const GoodputEstimator& estimator, std::span<const SendLedger::Entry> acked, HostClock::time_point at);

}  // namespace corvane::ProvenStart
