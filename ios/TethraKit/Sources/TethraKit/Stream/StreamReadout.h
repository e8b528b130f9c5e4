#pragma once
// A live figure of the video a viewer receives: the bitrate over the last two
// seconds of frames, and the one-line readout of size, share, rate, bitrate and
// round trip.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace tethra {

class ThroughputMeter {
 public:
  struct Sample {
    corvane::HostClock::time_point at;
    int64_t bytes = 0;
    friend bool operator==(const Sample&, const Sample&) = default;
  };
  static constexpr corvane::HostClock::duration window = std::chrono::seconds(2);

  ThroughputMeter() = default;
  const std::vector<Sample>& samples() const { return samples_; }

  // A new meter: the samples younger than the window at `now`, then this frame.
  ThroughputMeter recording(int64_t bytes, corvane::HostClock::time_point now) const;
  // Kilobits per second of the samples younger than the window, always over
  // the full window, truncated.
  int64_t kbps(corvane::HostClock::time_point now) const;

  friend bool operator==(const ThroughputMeter&, const ThroughputMeter&) = default;

 private:
  std::vector<Sample> samples_;
};

struct StreamReadout {
  struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
  };

  Size decoded;
  int64_t nominalWidth = 0;
  int64_t fps = 0;
  int64_t kbps = 0;
  std::optional<int64_t> rttMs;

  std::optional<int64_t> resolutionPercent() const;
  // "1280×720 (67%) · 30 fps · 2.4 Mbps · 42 ms", or "No video yet".
  std::string text() const;

  friend bool operator==(const StreamReadout&, const StreamReadout&) = default;
};

}  // namespace tethra
