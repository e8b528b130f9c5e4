#pragma once
// The per-frame admission and bitrate decision of a video stream: a frame goes out only while
// fewer than two are in flight and the send queue does not hold; the bitrate ladder moves on every
// decision, admitted or not.
#include <cstdint>
#include <optional>

#include "CorvaneCore/Adapt/BitrateLadder.h"
#include "CorvaneCore/Adapt/QueueState.h"

namespace corvane {

struct StreamPolicy {
  struct Decision;

  BitrateLadder ladder;

  static constexpr int64_t maxInFlight = 2;

  StreamPolicy() = default;
  explicit StreamPolicy(BitrateLadder ladder) : ladder(ladder) {}
  static StreamPolicy withMaxBitrate(int64_t maxBitrate) {
    return StreamPolicy(BitrateLadder(maxBitrate, 0, std::nullopt, std::nullopt, std::nullopt));
  }

  Decision deciding(int64_t inFlight, bool rttPressured, const std::optional<QueueState>& queue, int64_t bitrate,
                    HostClock::time_point at) const;
  Decision deciding(int64_t inFlight, bool rttPressured, HostClock::time_point at) const;
  // The blind hold while no acknowledgement has come back: rung and episode kept, timers cleared.
  Decision holding(int64_t inFlight, const std::optional<QueueState>& queue, int64_t bitrate) const;

  bool operator==(const StreamPolicy&) const = default;
};

struct StreamPolicy::Decision {
  StreamPolicy policy;
  bool admits = false;
  std::optional<int64_t> bitrateChange;
  std::optional<double> factorChange;
  bool restored = false;
  bool operator==(const Decision&) const = default;
};

}  // namespace corvane
