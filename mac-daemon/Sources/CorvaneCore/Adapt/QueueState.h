#pragma once
// How much video is sent and not yet acknowledged, and whether the next frame should wait
// because that backlog outgrew what the link's round trip explains. The age gate serves a single
// viewer that acknowledges every frame; the legacy byte-and-age gate serves every other case.
#include <cstdint>
#include <optional>
#include <span>

namespace corvane {

struct QueueGate {
  enum Kind : uint8_t { age, legacy };
  struct Viewer {
    bool acksEveryFrame = false;
    std::optional<double> transportRtt;  // seconds
    bool operator==(const Viewer&) const = default;
  };

  Kind kind = legacy;
  double reference = 0;  // seconds; only for `age`

  static QueueGate ageGate(double reference) { return {age, reference}; }
  static QueueGate legacyGate() { return {legacy, 0}; }
  static QueueGate choose(std::span<const Viewer> viewers, double baseline);

  bool operator==(const QueueGate&) const = default;
};

struct QueueState {
  int64_t unackedBytes = 0;
  double oldestAge = 0;  // seconds
  double baseline = 0;   // seconds
  int64_t unacked = 0;
  QueueGate gate;

  static constexpr double minimumBaseline = 0.1;
  static constexpr double ageMargin = 0.1;
  static constexpr double escapeAfter = 1.5;
  static constexpr double bytesFactor = 2;
  static constexpr int64_t minimumQueueBytes = 16'000;
  static constexpr int64_t minimumQueueFrames = 3;

  // True when the next frame is to be withheld at the stream's current bitrate.
  bool holds(int64_t bitrate) const;

  bool operator==(const QueueState&) const = default;
};

}  // namespace corvane
