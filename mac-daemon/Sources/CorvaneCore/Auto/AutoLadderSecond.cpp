#include "CorvaneCore/Auto/AutoLadderSecond.h"

#include <algorithm>
#include <cmath>

#include "CorvaneCore/Auto/AutoResolutionLadder.h"
#include "CorvaneCore/Auto/AutoTabPlan.h"

namespace corvane {

namespace {

std::optional<double> autoSecondPositive(std::optional<double> x) {
  if (x && std::isfinite(*x) && *x > 0) return x;
  return std::nullopt;
}

// The share `part / whole` of two counts, as floating numbers (a sum of two
// counts could overflow in integers).
double autoSecondShare(double part, double whole) { return part / whole; }

}  // namespace

using Ladder = AutoResolutionLadder;

AutoLadderSecond::AutoLadderSecond(time_point at, int64_t fresh, int64_t delivered, int64_t heldByAdmission,
                                   int64_t noData, int64_t submitted, bool isQpFree, bool hasLockedPeak,
                                   bool isDelayNormal, std::optional<double> estimate, double queueAge,
                                   bool isEstimateSettled, bool isPaceUnderTheFloor, bool isDelayOverused,
                                   std::optional<double> capacity, bool hasViewerOutside)
    : at(at),
      fresh(std::max<int64_t>(fresh, 0)),
      delivered(std::max<int64_t>(delivered, 0)),
      heldByAdmission(std::max<int64_t>(heldByAdmission, 0)),
      noData(std::max<int64_t>(noData, 0)),
      submitted(std::max<int64_t>(submitted, 0)),
      isQpFree(isQpFree),
      hasLockedPeak(hasLockedPeak),
      isDelayNormal(isDelayNormal),
      estimate(autoSecondPositive(estimate)),
      queueAge(std::isfinite(queueAge) && queueAge >= 0 ? queueAge : 0),
      isEstimateSettled(isEstimateSettled),
      isPaceUnderTheFloor(isPaceUnderTheFloor),
      isDelayOverused(isDelayOverused),
      capacity(autoSecondPositive(capacity)),
      hasViewerOutside(hasViewerOutside) {}

AutoLadderSecond AutoLadderSecond::closing(const AutoSecondCounts& counts, time_point at, bool isQpFree,
                                           std::span<const AutoTabInputs::Viewer> viewers) {
  const auto holds = AutoTabInputs::HoldingTest::over(viewers, true);
  size_t watching = 0;
  size_t holding = 0;
  for (const auto& v : viewers) {
    if (!v.isWatching()) continue;
    ++watching;
    if (holds(v)) ++holding;
  }
  // Judged: the holding viewers, or every watching one when none holds.
  const auto judged = [&](const AutoTabInputs::Viewer& v) { return holding > 0 ? holds(v) : v.isWatching(); };

  bool lockedPeak = false;
  bool delayNormal = true;
  bool overused = false;
  bool settled = true;
  std::optional<int64_t> estimate;
  std::optional<int64_t> capacity;
  std::optional<int64_t> pace;
  double age = 0;  // below 0 it would read as 0 anyway
  for (const auto& v : viewers) {
    if (!judged(v)) continue;
    const RateReading& r = v.reading;
    lockedPeak = lockedPeak || r.peak.has_value();
    delayNormal = delayNormal && r.delay == DelayState::normal;
    overused = overused || r.delay == DelayState::overuse;
    if (v.oldestUnackedAge > age) age = v.oldestUnackedAge;
    if (!r.isLinkBound) continue;
    if (r.estimate && (!estimate || *r.estimate < *estimate)) estimate = r.estimate;
    if (const auto c = r.capacity(); c && (!capacity || *c < *capacity)) capacity = c;
    if (!pace || r.pace < *pace) pace = r.pace;
    settled = settled && r.baseline.has_value() && r.phase != RatePhase::start;
  }
  const auto atLeastOne = [](std::optional<int64_t> x) -> std::optional<double> {
    if (x && *x >= 1) return static_cast<double>(*x);
    return std::nullopt;
  };
  return AutoLadderSecond(at, counts.fresh, counts.delivered, counts.heldByAdmission, counts.noData,
                          counts.submitted, isQpFree, lockedPeak, delayNormal, atLeastOne(estimate), age, settled,
                          pace && *pace < AutoTabPlan::boundFloor, overused, atLeastOne(capacity),
                          holding > 0 && holding < watching);
}

std::optional<double> AutoLadderSecond::failureRate() const {
  if (estimate && capacity) return std::max(*estimate, *capacity);
  return estimate ? estimate : capacity;
}

bool AutoLadderSecond::isMotion() const { return fresh >= Ladder::stillBelow; }

double AutoLadderSecond::cadence() const {
  return fresh > 0 ? autoSecondShare(static_cast<double>(delivered), static_cast<double>(fresh)) : 1.0;
}

double AutoLadderSecond::noDataShare() const {
  return submitted > 0 ? autoSecondShare(static_cast<double>(noData), static_cast<double>(submitted)) : 0.0;
}

double AutoLadderSecond::networkLossShare() const {
  const double missing = static_cast<double>(fresh) - static_cast<double>(delivered);
  if (!(missing > 0)) return 0.0;
  return autoSecondShare(static_cast<double>(heldByAdmission) + static_cast<double>(noData), missing);
}

bool AutoLadderSecond::isQueueStuck() const { return queueAge >= Ladder::stuckQueueAge; }

// Frames went missing, mostly because the admission held them or the encoder had nothing.
bool AutoLadderSecond::lostCadenceToTheNetwork() const {
  return cadence() < Ladder::cadenceFloor && fresh > delivered && networkLossShare() >= Ladder::networkLossShare;
}

bool AutoLadderSecond::isTight() const {
  if (!isMotion()) return false;
  if (isQueueStuck()) return true;
  if (!isQpFree || !hasLockedPeak) return false;
  if (lostCadenceToTheNetwork()) return true;
  if (submitted > 0 && noDataShare() >= Ladder::noDataShare) return true;
  return isPaceUnderTheFloor;
}

bool AutoLadderSecond::provesTheStep() const {
  if (!isMotion() || !hasLockedPeak || !isEstimateSettled) return false;
  if (isQueueStuck()) return true;
  if (!isQpFree) return false;
  if (lostCadenceToTheNetwork()) return true;
  return isPaceUnderTheFloor;
}

bool AutoLadderSecond::isHealthy() const {
  if (!isMotion() || hasViewerOutside) return false;
  if (!hasLockedPeak) return true;
  if (!isDelayNormal || heldByAdmission != 0 || isPaceUnderTheFloor) return false;
  if (submitted > 0 && noDataShare() >= Ladder::healthyNoDataShare) return false;
  return cadence() >= Ladder::healthyCadence;
}

bool AutoLadderSecond::isCarried() const {
  if (heldByAdmission != 0 || isPaceUnderTheFloor) return false;
  if (submitted > 0 && noDataShare() >= Ladder::healthyNoDataShare) return false;
  if (fresh <= 0) return true;
  return cadence() >= Ladder::healthyCadence;
}

bool AutoLadderSecond::isNeutral() const {
  if (!isMotion() || isTight()) return false;
  if (hasViewerOutside) return true;
  return hasLockedPeak && !isDelayNormal && !isDelayOverused && isCarried();
}

}  // namespace corvane
