#include "CorvaneCore/Adapt/StreamPolicy.h"

namespace corvane {

StreamPolicy::Decision StreamPolicy::deciding(int64_t inFlight, bool rttPressured,
                                              const std::optional<QueueState>& queue, int64_t bitrate,
                                              HostClock::time_point at) const {
  bool pressure = inFlight >= maxInFlight || rttPressured;
  BitrateLadder next = ladder.observing(pressure, at);
  bool queueClear = !queue || !queue->holds(bitrate);
  Decision d;
  d.policy = StreamPolicy(next);
  d.admits = inFlight < maxInFlight && queueClear;
  if (next.bitrate() != ladder.bitrate()) d.bitrateChange = next.bitrate();
  if (next.factor() != ladder.factor()) d.factorChange = next.factor();
  const auto& restore = next.restore();
  if (restore && restore->restoredAt) {
    const auto& before = ladder.restore();
    d.restored = !before || before->restoredAt != restore->restoredAt;
  }
  return d;
}

StreamPolicy::Decision StreamPolicy::deciding(int64_t inFlight, bool rttPressured, HostClock::time_point at) const {
  return deciding(inFlight, rttPressured, std::nullopt, 0, at);
}

StreamPolicy::Decision StreamPolicy::holding(int64_t inFlight, const std::optional<QueueState>& queue,
                                             int64_t bitrate) const {
  Decision d;
  d.policy = StreamPolicy(ladder.holding());
  d.admits = inFlight < maxInFlight && (!queue || !queue->holds(bitrate));
  return d;
}

}  // namespace corvane
