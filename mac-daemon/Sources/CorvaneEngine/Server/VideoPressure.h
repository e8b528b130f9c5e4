#pragma once
// How hard the video links push back, as the viewer server reads it before each
// encode: frames still in the links, frames sent and not acknowledged, the
// round trip against its baseline and why the links count as pressured.
#include <cstdint>
#include <optional>
#include <string>

#include "CorvaneCore/Adapt/QueueState.h"

namespace corvane {

struct VideoPressure {
  int64_t inFlight = 0;
  bool rttPressured = false;
  int64_t rttMs = 0;
  int64_t baselineMs = 0;
  std::string reason = "—";
  int64_t unacked = 0;
  int64_t unackedBytes = 0;
  int64_t oldestUnackedMs = 0;
  QueueGate gate = QueueGate::legacyGate();

  // Nothing for a legacy gate; the age gate's reference in whole milliseconds.
  std::optional<int64_t> gateReferenceMs() const;
  QueueState queue() const;

  bool operator==(const VideoPressure&) const = default;
};

}  // namespace corvane
