#pragma once
// What the device saw, reduced to the figures the measurement prints:
// utilisation of a window, added queueing delay, recovery after the rate fell.
// Times are seconds since the video started, so the rules stay plain values.
#include <cstdint>
#include <optional>
#include <vector>

namespace shaped {

struct FrameSeen {
  double at = 0;       // arrival, seconds since the video started
  double oneWayMs = 0; // arrival minus the frame's send stamp, any fixed offset included
  int64_t bytes = 0;
  bool keyframe = false;
};

struct Figures {
  // Bytes that arrived in [from, to) over what the rate carries in that time.
  static double utilisation(const std::vector<FrameSeen>& frames, double from, double to, int64_t bitsPerSecond);
  // Each frame's delay above the smallest of the run, in ms, in arrival order.
  static std::vector<double> addedDelays(const std::vector<FrameSeen>& frames);
  // The p-th percentile (0..1, nearest rank) of the added delays of frames in [from, to); nothing without frames.
  static std::optional<double> addedPercentile(const std::vector<FrameSeen>& frames, double from, double to, double p);
  // The largest added delay in [from, to).
  static std::optional<double> addedPeak(const std::vector<FrameSeen>& frames, double from, double to);
  // Seconds from `from` to the first moment (itself, or an arrival after it)
  // after which frames keep arriving and every one's added delay stays under
  // `boundMs` for `hold` seconds; nothing when that never happens.
  static std::optional<double> recovery(const std::vector<FrameSeen>& frames, double from, double boundMs = 100,
                                        double hold = 1.0);
  static int64_t count(const std::vector<FrameSeen>& frames, double from, double to, bool keyframesOnly = false);
};

}  // namespace shaped
