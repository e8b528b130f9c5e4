#pragma once
// The counters behind the once-a-second flow line of the active tab: frames
// captured, encoded, held, dropped and sent, keyframes, video and audio bytes. The
// engine and the viewer server each keep one; both are taken and merged each second.
#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

struct FlowMeter {
  int64_t captured = 0;
  int64_t encoded = 0;
  int64_t held = 0;
  int64_t dropped = 0;
  int64_t gateHeld = 0;
  int64_t sent = 0;
  int64_t keyframes = 0;
  int64_t keyframeMaxBytes = 0;
  int64_t videoBytes = 0;
  int64_t audioBytes = 0;

  // The link readings the engine fills for the line.
  struct Link {
    int64_t factorPercent = 0;
    int64_t rttMs = 0;
    int64_t baselineMs = 0;
    std::string reason;
    int64_t inFlight = 0;
    int64_t unacked = 0;
    int64_t oldestUnackedMs = 0;
    std::optional<int64_t> capKbps;
    std::optional<int64_t> resolutionPercent;
    std::optional<int64_t> unackedBytes;
    std::optional<int64_t> gateReferenceMs;
    bool operator==(const Link&) const = default;
  };

  // Nothing counted (keyframes only ever grow together with `sent`).
  bool isQuiet() const {
    return captured == 0 && encoded == 0 && held == 0 && dropped == 0 && gateHeld == 0 && sent == 0 &&
           videoBytes == 0 && audioBytes == 0;
  }
  void noteSent(int64_t bytes, bool keyframe);
  void merging(const FlowMeter& other);
  std::string line(int64_t tab, int64_t width, int64_t height, int64_t fps, const Link& link) const;

  bool operator==(const FlowMeter&) const = default;
};

}  // namespace corvane
