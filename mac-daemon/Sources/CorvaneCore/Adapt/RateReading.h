#pragma once
// What a link's send-rate controller reports: phase, whether the link is the bottleneck, the
// retained estimate, the pace to send at, and the queue-delay figures behind them.
#include <cstdint>
#include <optional>
#include <string_view>

#include "CorvaneCore/Adapt/QueueDelayTracker.h"

namespace corvane {

enum class RatePhase : uint8_t { start, steady, backoff };
std::optional<RatePhase> ratePhaseFromRaw(std::string_view raw);
std::string_view rawValue(RatePhase phase);

struct RateReading {
  RatePhase phase = RatePhase::start;
  bool isLinkBound = false;
  std::optional<int64_t> estimate;
  int64_t pace = 0;
  std::optional<int64_t> peak;
  std::optional<double> baseline;    // seconds
  std::optional<double> queueDelay;  // seconds
  DelayState delay = DelayState::normal;
  std::optional<int64_t> delivered;  // bits per second over the last 2 s

  // The larger of the estimate and the delivered rate, among those present.
  std::optional<int64_t> capacity() const {
    if (estimate && delivered) return *estimate > *delivered ? *estimate : *delivered;
    return estimate ? estimate : delivered;
  }

  bool operator==(const RateReading&) const = default;
};

}  // namespace corvane
