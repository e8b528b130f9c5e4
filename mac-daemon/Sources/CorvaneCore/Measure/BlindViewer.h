#pragma once
// Viewers that stopped acknowledging video leave the host blind: no round trip
// arrives to steer the stream. With the blind-start fix on, such viewers count
// into the pressure reading with the reason "sem ack", and the video path then
// holds its stream policy (`StreamPolicy::holding`) instead of reacting.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct BlindViewer {
  double unackedFor = 0;            // seconds; age of the oldest unacknowledged frame
  std::optional<double> baseline;   // seconds; the viewer's latency baseline
  bool operator==(const BlindViewer&) const = default;
};

struct PressureReading {
  bool isPressured = false;
  int64_t rttMs = 0;
  int64_t baselineMs = 0;  // 0 when there is none
  std::string reason;

  static constexpr std::string_view calmReason = "—";
  static constexpr std::string_view blindReason = "sem ack";

  // The reading with the longest-blind viewer counted in; unchanged for an empty list.
  PressureReading counting(const std::vector<BlindViewer>& blind) const;

  bool operator==(const PressureReading&) const = default;
};

namespace BlindHold {
// True exactly for "sem ack".
inline bool holds(std::string_view reason) { return reason == PressureReading::blindReason; }
}  // namespace BlindHold

}  // namespace corvane
