#include "CorvaneCore/Auto/AutoTabPlan.h"

#include <algorithm>
#include <cmath>

#include "CorvaneCore/Format.h"

namespace corvane {

namespace {

// Toward zero, saturating at the 64-bit range; a NaN gives 0.
int64_t autoPlanTruncated(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 9.2233720368547758e18) return INT64_MAX;
  if (x <= -9.2233720368547758e18) return INT64_MIN;
  return static_cast<int64_t>(x);
}

int64_t autoPlanSaturated(__int128 x) {
  if (x > INT64_MAX) return INT64_MAX;
  if (x < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(x);
}

// Within lo … hi; a NaN gives lo.
double autoPlanClamped(double x, double lo, double hi) { return x >= lo ? std::min(x, hi) : lo; }

double autoPlanSeconds(HostClock::duration d) { return HostClock::seconds(d); }

AutoObedience autoPlanRestarted(AutoObedience o, HostClock::time_point now, int64_t bytes, int64_t fresh) {
  o.startedAt = now;
  o.lastAt = now;
  o.startBytes = bytes;
  o.startFresh = fresh;
  o.lastFresh = fresh;
  o.budgetBits = 0;
  return o;
}

}  // namespace

double AutoTabPlan::burstGain(std::optional<time_point> since, time_point at) {
  if (!since) return 1.0;
  const auto d = at - *since;
  if (d < startBurstFor) return startBurstGain;
  if (d < firstSecondFor) return firstSecondGain;
  return 1.0;
}

int64_t AutoTabPlan::target(const AutoTabInputs& inputs, double obedience) {
  std::optional<int64_t> slowest;
  for (const auto& v : inputs.viewers) {
    if (!v.isWatching() || !v.reading.isLinkBound) continue;
    if (!slowest || v.reading.pace < *slowest) slowest = v.reading.pace;
  }
  if (!slowest) return inputs.nominal;
  const double g = obedience >= 1.0 ? obedience : 1.0;
  const int64_t carried = Format::rounded(static_cast<double>(*slowest) / g);
  return std::max(std::min(carried, inputs.nominal), boundFloor);
}

int64_t AutoTabPlan::window(const RateReading& reading, std::optional<double> ackDelayP90) {
  if (!reading.estimate) return minimumWindow;
  const double bytesPerSecond = static_cast<double>(*reading.estimate) * 0.125;
  const int64_t floor = std::min(Format::rounded(bytesPerSecond * minimumWindowSpan), minimumWindow);
  const double margin = ackDelayP90 ? autoPlanClamped(*ackDelayP90, marginFloor, marginCeiling) : marginFloor;
  const double base = reading.baseline ? std::min(*reading.baseline, baselineCeiling) : 0.0;
  return std::max(Format::rounded(bytesPerSecond * (margin + base)), floor);
}

bool AutoTabPlan::admits(const AutoTabInputs& inputs, int64_t budget) {
  if (inputs.pressure.inFlight > 1) return false;
  if (inputs.gateQueue().holds(budget)) return false;
  const auto holds = AutoTabInputs::HoldingTest::over(inputs.viewers, true);
  for (const auto& v : inputs.viewers) {
    if (!holds(v)) continue;
    const __int128 sum = static_cast<__int128>(inputs.reservedBytes) + v.unackedBytes;
    if (sum == 0) continue;
    if (sum >= window(v)) return false;
  }
  return true;
}

int64_t AutoTabPlan::frameReservation(const AutoTabInputs& inputs, int64_t budget,
                                      std::optional<time_point> motionStartedAt) {
  const bool burst = motionStartedAt && inputs.at - *motionStartedAt < startBurstFor;
  const double gain = burst ? startBurstGain : reserveGain;
  const double rate = inputs.fps > 0 ? static_cast<double>(inputs.fps) : static_cast<double>(defaultFrameRate);
  const int64_t perFrame = autoPlanTruncated(gain * static_cast<double>(budget) * 0.125 / rate);
  return std::max(perFrame, inputs.counters.lastPBytes.value_or(0));
}

int64_t AutoTabPlan::reservation(const AutoTabInputs& inputs, int64_t budget,
                                 std::optional<time_point> motionStartedAt) {
  const int64_t keyframe = inputs.counters.lastIdrBytes.value_or(unknownKeyframeBytes);
  if (inputs.counters.keyframePending) return keyframe;
  if (inputs.isStill()) return keyframe;
  const int64_t perFrame = frameReservation(inputs, budget, motionStartedAt);
  const int64_t held = inputs.counters.heldInARow;
  if (held <= 0) return perFrame;
  // Many frames held in a row must not overflow: the product saturates.
  const int64_t grown = autoPlanSaturated(static_cast<__int128>(perFrame) * (static_cast<__int128>(held) + 1));
  return std::max(perFrame, std::min(keyframe, grown));
}

AutoTabPlan::Decided AutoTabPlan::decide(const AutoTabInputs& inputs, const AutoTabState& state) {
  const time_point now = inputs.at;
  const auto& counters = inputs.counters;
  const bool moving = counters.previousFrameAt && now - *counters.previousFrameAt < stillBeforeReserve;

  // 1. Motion start.
  std::optional<time_point> motion;
  if (!moving) {
    motion = now;
  } else if (state.motionStartedAt) {
    motion = std::min(*state.motionStartedAt, now);
  }

  // 2. Start gain.
  const double gain = moving && motion ? burstGain(motion, now) : 1.0;

  // 3. Obedience: bits produced against bits budgeted, measured while the ceiling is lifted.
  const AutoObedience& was = state.obedience;
  const int64_t bytes = counters.interFrameBytes();
  const int64_t fresh = counters.freshFrames;
  AutoObedience obedience;
  const bool runs = state.qp.isFree && was.startedAt && was.lastAt && now >= *was.lastAt &&
                    bytes >= was.startBytes && fresh >= was.lastFresh;
  if (!runs) {
    obedience = autoPlanRestarted(was, now, bytes, fresh);
  } else {
    const double span = std::min((static_cast<double>(fresh) - static_cast<double>(was.lastFresh)) / obedienceCadence,
                                 autoPlanSeconds(now - *was.lastAt));
    const double applied = static_cast<double>(state.budget.applied.value_or(0));
    const double grown = was.budgetBits + gain * applied * span;
    if (now - *was.startedAt < obedienceWindow) {
      obedience = was;
      obedience.lastAt = now;
      obedience.lastFresh = fresh;
      obedience.budgetBits = grown;
    } else {
      const double cadence =
          (static_cast<double>(fresh) - static_cast<double>(was.startFresh)) / autoPlanSeconds(now - *was.startedAt);
      if (!(cadence >= obedienceCadence) || !(grown > 0)) {
        obedience = autoPlanRestarted(was, now, bytes, fresh);
      } else {
        const double produced = (static_cast<double>(bytes) - static_cast<double>(was.startBytes)) * 8.0;
        const auto [lower, upper] = obedienceRange;
        double r = autoPlanClamped(produced / grown, lower, upper);
        if (was.isMeasured) r = autoPlanClamped(was.value + (r - was.value) * obedienceSmoothing, lower, upper);
        obedience = autoPlanRestarted(was, now, bytes, fresh);
        obedience.value = r;
        obedience.isMeasured = true;
      }
    }
  }
  const double measured = obedience.value;

  // 4. Target.
  const int64_t target = AutoTabPlan::target(inputs, gain * measured);

  // 5. Budget: rises and shallow drops wait their interval; deep drops go at once.
  AutoBudgetState budget{target, now};
  const auto& applied = state.budget.applied;
  const auto& changedAt = state.budget.changedAt;
  if (applied && changedAt) {
    const time_point since = std::min(*changedAt, now);
    const AutoBudgetState keep{applied, since};
    const bool anyBound = std::any_of(inputs.viewers.begin(), inputs.viewers.end(),
                                      [](const auto& v) { return v.isWatching() && v.reading.isLinkBound; });
    const double a = static_cast<double>(*applied);
    const double t = static_cast<double>(target);
    if (anyBound && *applied <= inputs.nominal) {
      if (t >= (1 + budgetStep) * a) {
        if (now - since < budgetRiseInterval) budget = keep;
      } else if (t > (1 - budgetStep) * a) {
        budget = keep;
      } else if (t > deepDropShare * a) {
        if (now - since < budgetDropInterval) budget = keep;
      }
    } else if (target == *applied) {
      budget = keep;
    }
  }
  const int64_t newBudget = *budget.applied;

  // 6. Quantiser ceiling.
  const AutoQpState qp = state.qp.deciding(inputs, target);
  const std::optional<int64_t> maxQP = qp.isFree ? std::nullopt : inputs.presetMaxQP;

  // 7. Audio.
  const auto audio = state.audio.deciding(inputs);

  // 8. Admission.
  const AutoAdmission admission = admits(inputs, newBudget)
                                      ? AutoAdmission::admitting(reservation(inputs, newBudget, motion))
                                      : AutoAdmission::holding();

  // 9, 10.
  Decided out;
  out.decision.budget = newBudget;
  out.decision.changesBudget = !applied || *applied != newBudget;
  out.decision.maxQP = maxQP;
  out.decision.appliesMaxQP = maxQP != inputs.appliedMaxQP;
  out.decision.isQpFree = qp.isFree;
  out.decision.admission = admission;
  out.decision.audioAllowed = !audio.state.suspendedSince;
  out.decision.audioEdge = audio.edge;
  out.decision.obedience = measured;
  out.state = AutoTabState{budget, qp, obedience, motion, audio.state};
  return out;
}

}  // namespace corvane
