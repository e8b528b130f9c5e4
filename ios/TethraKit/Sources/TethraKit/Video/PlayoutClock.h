#pragma once
// The renderer's jitter buffer as arithmetic: each frame's slack (device
// milliseconds minus the host's send time) against the smallest recent slack
// gives its lateness; the delay covers 90 % of recent latenesses, nothing
// under 30 ms is smoothed and no frame waits more than 100 ms. Also the rule
// for when a new video format flushes the decoder, and its log line.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tethra {

struct PlayoutClock {
  static constexpr std::size_t window = 60;
  static constexpr double percentile = 0.9;
  static constexpr int64_t minimumDelayMs = 30;
  static constexpr int64_t maximumDelayMs = 100;
  static constexpr std::size_t baselineWindow = 300;

  std::vector<int64_t> slacks;
  std::vector<int64_t> latenesses;

  std::optional<int64_t> baseline() const;
  int64_t delayMs() const;
  struct Recorded;
  // The clock with the frame recorded and the frame's wait; the receiver stays as it is.
  Recorded recording(int64_t slackMs) const;
  bool operator==(const PlayoutClock&) const = default;
};

struct PlayoutClock::Recorded {
  PlayoutClock clock;
  int64_t waitMs = 0;
};

struct VideoPixelSize {
  double width = 0;
  double height = 0;
  bool operator==(const VideoPixelSize&) const = default;
};

struct ResizeFlushRule {
  struct Decision {
    bool flush = false;
    bool logs = false;
    bool operator==(const Decision&) const = default;
  };
  // What a new format does to the decoder, given whether one was configured before.
  static Decision decide(bool hadFormat, bool smoothResize, bool sizeChanged, bool codecChanged);
  static std::string logLine(VideoPixelSize from, VideoPixelSize to, bool flushes);
};

}  // namespace tethra
