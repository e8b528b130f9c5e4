#pragma once
// The engine's one stream policy behind a lock: each picture's delivery
// readings become a decision, and the policy the decision carries is stored
// before the lock is released, so concurrent decisions apply one after another.
#include <cstdint>
#include <optional>

#include "CorvaneCore/Adapt/QueueState.h"
#include "CorvaneCore/Adapt/StreamPolicy.h"
#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"

namespace corvane {

class StreamGovernor {
 public:
  // The configured bitrate is the top of the ladder.
  explicit StreamGovernor(int64_t maxBitrate) : policy_(StreamPolicy::withMaxBitrate(maxBitrate)) {}

  StreamPolicy::Decision decide(int64_t inFlight, bool rttPressured, const std::optional<QueueState>& queue,
                                int64_t bitrate, HostClock::time_point now) {
    return policy_.with([&](StreamPolicy& p) {
      auto d = p.deciding(inFlight, rttPressured, queue, bitrate, now);
      p = d.policy;
      return d;
    });
  }

  // The step used while a blind hold is in force, under the same lock.
  StreamPolicy::Decision holding(int64_t inFlight, const std::optional<QueueState>& queue, int64_t bitrate) {
    return policy_.with([&](StreamPolicy& p) {
      auto d = p.holding(inFlight, queue, bitrate);
      p = d.policy;
      return d;
    });
  }

  StreamPolicy policy() const { return policy_.get(); }

  // Back to the top rung with no timers and no episode, keeping the ladder's
  // maximum; answers the rung it left.
  int64_t reset() {
    return policy_.with([](StreamPolicy& p) {
      const int64_t index = p.ladder.index();
      p = StreamPolicy::withMaxBitrate(p.ladder.maximum());
      return index;
    });
  }

 private:
  Box<StreamPolicy> policy_;
};

}  // namespace corvane
