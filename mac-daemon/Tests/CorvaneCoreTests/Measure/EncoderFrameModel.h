#pragma once
// How a real encoder sizes the frames of a rate it was asked for, for the link simulators: a
// keyframe first (and at every keyframe interval), P-frames that spend a share of the paced size
// with a frame-to-frame spread, and, under a quantiser ceiling, no more than the scene needs at
// the finest quality the session moves to, nor less than the scene's floor. `exact()` is the old model (every frame the
// paced size); `measuredX264()` holds figures read from the host's own measurement lines
// ("medida: … codificado … P p50 … máx …", "idr … (max … kB)") while x264 encoded the stand-in
// scene's noise window, 1180x826 at 30 fps.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane {

struct EncoderFrameModel {
  double share = 1.0;                  // encoded over paced, P-frames
  std::vector<double> spread{1.0};     // per-frame factors, cycled (mean 1)
  int64_t keyframeBytes = 0;           // a keyframe's size; 0: keyframes are P-sized
  int64_t keyframeEvery = 0;           // frames between keyframes after the first; 0: only the first
  std::optional<int64_t> qualityBoundBps;  // what the scene needs at the quantiser ceiling
  int64_t floorBytes = 200;            // the least a P-frame of the scene takes at any quantiser

  static EncoderFrameModel exact() { return {}; }

  // Read from the host's lines over shaped-link runs: P-frames spend about 0.96 of the paced
  // size with the quantiser free and the whole of it under the balanced ceiling while the data-
  // rate limit binds, within 3 % of one another in a second; under the ceiling the session
  // moves no finer than 18 steps below it, where the scene takes about 90 kB a frame (21.5
  // Mbit/s at 30 fps); the scene never encodes below 19 kB a frame (its noise at QP 51, so 4.6
  // Mbit/s at 30 fps), and opens with a 65-kB keyframe under the ceiling (54 kB free).
  static EncoderFrameModel measuredX264(bool capped) {
    EncoderFrameModel m;
    m.share = capped ? 1.0 : 0.96;
    m.spread = {0.98, 1.02, 0.99, 1.03, 0.97, 1.01, 1.02, 0.98, 1.00, 1.00};
    m.floorBytes = 19'000;
    m.keyframeBytes = capped ? 65 * 1024 : 54 * 1024;
    if (capped) m.qualityBoundBps = 21'500'000;
    return m;
  }

  bool isKeyframe(int64_t index) const {
    return index == 0 || (keyframeEvery > 0 && index % keyframeEvery == 0);
  }

  // The bytes of frame `index` asked at `pacedBytes`.
  int64_t bytes(int64_t index, int64_t pacedBytes, double fps) const {
    if (keyframeBytes > 0 && isKeyframe(index)) return std::max(keyframeBytes, pacedBytes);
    double size = static_cast<double>(pacedBytes) * share;
    if (qualityBoundBps) size = std::min(size, static_cast<double>(*qualityBoundBps) / fps / 8.0);
    size *= spread[static_cast<std::size_t>(index) % spread.size()];
    return std::max<int64_t>(static_cast<int64_t>(size), floorBytes);
  }
};

}  // namespace corvane
