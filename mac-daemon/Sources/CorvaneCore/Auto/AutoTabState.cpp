#include "CorvaneCore/Auto/AutoTabState.h"

#include <algorithm>

#include "CorvaneCore/Auto/AutoTabPlan.h"

namespace corvane {

bool AutoQpState::mustFree(const AutoTabInputs& inputs, int64_t target) {
  for (const auto& v : inputs.viewers) {
    if (!v.isWatching()) continue;
    if (v.reading.phase == RatePhase::backoff || v.reading.delay == DelayState::overuse) return true;
  }
  if (target < inputs.nominal) return true;
  for (const auto& v : inputs.viewers) {
    if (!v.isWatching() || !v.reading.isLinkBound) continue;
    const auto& e = v.reading.estimate;
    if (!e && inputs.nominal > 0) return true;
    if (e && *e < inputs.nominal) return true;
  }
  return false;
}

AutoQpState AutoQpState::deciding(const AutoTabInputs& inputs, int64_t target) const {
  if (mustFree(inputs, target)) return {true, std::nullopt};
  const bool anyBound = std::any_of(inputs.viewers.begin(), inputs.viewers.end(),
                                    [](const auto& v) { return v.isWatching() && v.reading.isLinkBound; });
  if (anyBound && inputs.pressure.queue.unackedBytes > QueueState::minimumQueueBytes) return {isFree, std::nullopt};
  const auto start = cleanSince ? std::min(*cleanSince, inputs.at) : inputs.at;
  const bool free = inputs.at - start >= AutoTabPlan::presetQpAfter ? false : isFree;
  return {free, start};
}

AutoAudioState::Decided AutoAudioState::deciding(const AutoTabInputs& inputs) const {
  if (!suspendedSince) {
    std::optional<int64_t> lowest;
    for (const auto& v : inputs.viewers) {
      if (!v.isWatching() || !v.reading.peak || !v.reading.estimate) continue;
      if (!lowest || *v.reading.estimate < *lowest) lowest = v.reading.estimate;
    }
    if (!lowest || *lowest >= AutoTabPlan::audioSuspendBelow) return {*this, std::nullopt};
    return {{inputs.at}, AutoAudioEdge::suspended};
  }
  const auto start = std::min(*suspendedSince, inputs.at);
  if (inputs.at - start >= AutoTabPlan::audioMinDwell && linkCarriesAudio(inputs))
    return {{std::nullopt}, AutoAudioEdge::resumed};
  return {{start}, std::nullopt};
}

bool AutoAudioState::linkCarriesAudio(const AutoTabInputs& inputs) {
  bool anyWatching = false;
  for (const auto& v : inputs.viewers) {
    if (!v.isWatching()) continue;
    anyWatching = true;
    if (!v.reading.isLinkBound) continue;
    if (!v.reading.estimate || *v.reading.estimate <= AutoTabPlan::audioResumeAbove) return false;
  }
  return anyWatching;
}

}  // namespace corvane
