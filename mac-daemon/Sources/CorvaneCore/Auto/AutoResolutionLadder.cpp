#include "CorvaneCore/Auto/AutoResolutionLadder.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

std::optional<double> autoLadderBetter(std::optional<double> a, std::optional<double> b) {
  if (a && b) return std::max(*a, *b);
  return a ? a : b;
}

}  // namespace

AutoResolutionLadder::FailedStep AutoResolutionLadder::Climb::failing(std::optional<double> rate) const {
  return FailedStep{index, autoLadderBetter(estimate, rate)};
}

AutoResolutionLadder::AutoResolutionLadder(int64_t index, double stepUpWait, std::optional<FailedStep> failedStep,
                                           std::optional<Climb> climb, std::optional<time_point> tightSince,
                                           std::optional<time_point> lastStepDown,
                                           std::vector<time_point> healthyMotion, std::optional<time_point> lastSeen,
                                           std::vector<FailedStep> failedSteps, bool wasUnlocked, bool opensUnlocked)
    : index(index),
      stepUpWait(stepUpWait),
      failedSteps(std::move(failedSteps)),
      climb(climb),
      tightSince(tightSince),
      lastStepDown(lastStepDown),
      healthyMotion(std::move(healthyMotion)),
      lastSeen(lastSeen),
      wasUnlocked(wasUnlocked),
      opensUnlocked(opensUnlocked) {
  if (failedStep) this->failedSteps.push_back(*failedStep);
  normalise();
}

void AutoResolutionLadder::normalise() {
  index = std::clamp<int64_t>(index, 0, static_cast<int64_t>(steps.size()) - 1);
  // A NaN wait reads as the base wait.
  stepUpWait = stepUpWait >= stepUpAfter ? std::min(stepUpWait, stepUpMaxWait) : stepUpAfter;
  if (!tightSince) opensUnlocked = false;
}

std::optional<AutoResolutionLadder::FailedStep> AutoResolutionLadder::failedStep() const {
  std::optional<FailedStep> best;
  for (const auto& f : failedSteps)
    if (f.index < index && (!best || f.index > best->index)) best = f;
  return best;
}

AutoResolutionLadder AutoResolutionLadder::changingPath() const {
  AutoResolutionLadder next = *this;
  next.stepUpWait = stepUpAfter;
  next.failedSteps.clear();
  next.climb.reset();
  next.wasUnlocked = false;
  return next;
}

AutoResolutionLadder::Sizes AutoResolutionLadder::usableWidths(std::span<const int64_t> widths) {
  Sizes out{7, 6, 5, 4, 3, 2, 1};
  if (widths.size() == out.size()) std::copy(widths.begin(), widths.end(), out.begin());
  return out;
}

std::optional<int64_t> AutoResolutionLadder::upperIndex(int64_t index, const Sizes& sizes) {
  const int64_t here = sizes[static_cast<size_t>(index)];
  for (int64_t i = index - 1; i >= 0; --i) {
    const int64_t width = sizes[static_cast<size_t>(i)];
    if (width <= here) continue;
    int64_t lowest = i;
    for (int64_t j = i - 1; j >= 0; --j)
      if (sizes[static_cast<size_t>(j)] == width) lowest = j;
    return lowest;
  }
  return std::nullopt;
}

std::optional<int64_t> AutoResolutionLadder::lowerIndex(int64_t index, const Sizes& sizes) {
  const int64_t here = sizes[static_cast<size_t>(index)];
  for (int64_t i = index + 1; i < static_cast<int64_t>(sizes.size()); ++i)
    if (sizes[static_cast<size_t>(i)] < here) return i;
  return std::nullopt;
}

void AutoResolutionLadder::observe(const AutoLadderSecond& second, std::span<const int64_t> widths) {
  normalise();
  confirmingClimb(second.at);
  if (lastSeen && second.at - *lastSeen > maxSampleGap) clearTightRun();
  const Sizes sizes = usableWidths(widths);
  deciding(second, sizes);
  seen(second.at, !second.hasLockedPeak);
}

void AutoResolutionLadder::confirmingClimb(time_point at) {
  if (!climb || at - climb->at < fellBackWithin) return;
  const bool failedAbove = failedStep().has_value();
  climb.reset();
  if (!failedAbove) stepUpWait = stepUpAfter;
}

void AutoResolutionLadder::clearTightRun() {
  tightSince.reset();
  opensUnlocked = false;
}

void AutoResolutionLadder::deciding(const AutoLadderSecond& second, const Sizes& sizes) {
  if (second.isTight()) {
    tightening(second, sizes);
  } else if (second.isMotion() && !second.isNeutral()) {
    if (second.isHealthy()) {
      countingHealthy(second, sizes);
    } else {
      clearTightRun();
      healthyMotion.clear();
    }
  } else {
    clearTightRun();
  }
}

void AutoResolutionLadder::tightening(const AutoLadderSecond& second, const Sizes& sizes) {
  const time_point at = second.at;
  const bool open = tightSince.has_value();
  const time_point start = open ? *tightSince : at - sampleSpan;
  const bool moving = second.queueAge < stuckQueueAge;
  const bool opens = open ? opensUnlocked : (wasUnlocked && moving);
  const auto needed = second.isDelayNormal && moving && opens ? stepDownAfterUnlocked : stepDownAfter;
  if (at - start >= needed && (!lastStepDown || at - *lastStepDown >= downSpacing)) {
    if (const auto target = lowerIndex(index, sizes)) {
      steppingDown(*target, second);
      return;
    }
  }
  tightSince = start;
  healthyMotion.clear();
  opensUnlocked = opens;
}

void AutoResolutionLadder::countingHealthy(const AutoLadderSecond& second, const Sizes& sizes) {
  const time_point at = second.at;
  const auto lookback = HostClock::fromSeconds(stepUpWait * stepUpLookback / stepUpAfter);
  const time_point cutoff = at - lookback;
  std::erase_if(healthyMotion, [&](time_point t) { return !(t > cutoff); });
  healthyMotion.push_back(at);
  clearTightRun();
  if (!(static_cast<double>(healthyMotion.size()) >= stepUpWait)) return;
  const auto target = upperIndex(index, sizes);
  if (!target) return;
  const auto record = std::find_if(failedSteps.begin(), failedSteps.end(),
                                   [&](const FailedStep& f) { return f.index == *target; });
  if (record != failedSteps.end() && second.hasLockedPeak) {
    const bool grown = record->estimate && second.estimate && *second.estimate >= *record->estimate * retryProof;
    if (!grown) return;
  }
  index = *target;
  std::erase_if(failedSteps, [&](const FailedStep& f) { return f.index >= *target; });
  climb = Climb{*target, at, second.estimate};
  healthyMotion.clear();
  lastSeen.reset();
  wasUnlocked = false;
}

void AutoResolutionLadder::steppingDown(int64_t target, const AutoLadderSecond& second) {
  const time_point at = second.at;
  const bool recent = climb && climb->index == index && at - climb->at < fellBackWithin;
  std::optional<FailedStep> first;
  if (recent) {
    first = climb->failing(second.failureRate());
  } else if (second.provesTheStep()) {
    first = FailedStep{index, second.failureRate()};
  }
  const auto old = std::find_if(failedSteps.begin(), failedSteps.end(),
                                [&](const FailedStep& f) { return f.index == index; });
  std::optional<FailedStep> merged;
  if (first || old != failedSteps.end()) {
    std::optional<double> best = first ? first->estimate : std::nullopt;
    if (old != failedSteps.end()) best = autoLadderBetter(best, old->estimate);
    merged = FailedStep{index, best};
  }
  std::erase_if(failedSteps, [&](const FailedStep& f) { return f.index == index; });
  if (merged) failedSteps.push_back(*merged);
  if (recent) stepUpWait = std::min(stepUpWait * waitGrowth, stepUpMaxWait);
  index = target;
  climb.reset();
  clearTightRun();
  lastStepDown = at;
  healthyMotion.clear();
  lastSeen.reset();
  wasUnlocked = false;
}

void AutoResolutionLadder::seen(time_point at, bool isUnlocked) {
  lastSeen = at;
  wasUnlocked = isUnlocked;
}

}  // namespace corvane
