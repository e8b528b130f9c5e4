#pragma once
// One snapshot of a tab for the automatic planner: its nominal budget, each
// viewer's link reading and backlog, the tab's send pressure, the encoder's
// running counters and the quantiser ceilings, all taken at one instant.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "CorvaneCore/Adapt/QueueState.h"
#include "CorvaneCore/Adapt/RateReading.h"
#include "CorvaneCore/HostClock.h"

namespace corvane {

struct AutoTabInputs {
  using time_point = HostClock::time_point;

  struct Viewer {
    RateReading reading;
    int64_t unackedBytes = 0;
    double oldestUnackedAge = 0;          // seconds
    std::optional<double> ackDelayP90;    // seconds
    bool isPaused = false;
    bool wantsVideo = true;
    bool isStalled = false;
    bool isReturning = false;  // the link is recovering from a backlog

    bool isWatching() const { return !isPaused && wantsVideo && !isStalled; }
    bool operator==(const Viewer&) const = default;
  };

  struct Pressure {
    int64_t inFlight = 0;  // frames sent and not yet acknowledged by all
    QueueState queue;

    int64_t unacked() const { return queue.unacked; }
    int64_t unackedBytes() const { return queue.unackedBytes; }
    // The age gate's reference in whole milliseconds; none for the legacy gate, or
    // for a reference that is not finite or too large for a 64-bit count.
    std::optional<int64_t> gateReferenceMs() const;
    bool operator==(const Pressure&) const = default;
  };

  // Running totals kept by the tab; the planner restarts its obedience
  // measurement whenever one of them goes down.
  struct Counters {
    int64_t encodedBytes = 0;
    int64_t keyframeBytes = 0;
    int64_t freshFrames = 0;
    int64_t heldInARow = 0;
    bool keyframePending = false;
    std::optional<time_point> previousFrameAt;
    std::optional<int64_t> lastIdrBytes;
    std::optional<int64_t> lastPBytes;

    int64_t interFrameBytes() const;
    bool operator==(const Counters&) const = default;
  };

  // Which of a list of viewers gate the tab's frames, as a test on one viewer,
  // so a walk over the list needs no copy of it. With `watchingOnly` the list is
  // first narrowed to its watching viewers (and the test is false for the others).
  struct HoldingTest {
    bool watchingOnly = false;
    bool keepsAll = false;        // fewer than two viewers: all of them hold
    bool skipsReturning = false;  // some current viewer is not returning

    static HoldingTest over(std::span<const Viewer> viewers, bool watchingOnly);
    bool operator()(const Viewer& v) const;
  };

  static constexpr auto stillAfter = std::chrono::seconds(2);
  static constexpr double currentWithin = 1.5;  // seconds of the oldest unacknowledged frame

  int64_t nominal = 0;  // bits per second
  std::vector<Viewer> viewers;
  Pressure pressure;
  Counters counters;
  int64_t reservedBytes = 0;
  std::optional<int64_t> presetMaxQP;
  std::optional<int64_t> appliedMaxQP;
  int64_t fps = 0;  // zero or less: none set
  time_point at{};

  std::vector<Viewer> watching() const;
  std::vector<RateReading> readings() const;
  std::vector<RateReading> linkBound() const;
  std::vector<Viewer> holding() const { return holding(watching()); }
  // The queue the frame gate judges: the tab's own, or, when some watching viewers
  // fell behind or are returning, the backlog of those that still hold the frames.
  QueueState gateQueue() const;
  bool isStill() const;

  // The viewers whose backlog gates the tab's frames: all of them when fewer than
  // two; else those whose oldest frame is at most 1.5 s old, without the returning
  // ones unless all of those are returning.
  static std::vector<Viewer> holding(std::span<const Viewer> viewers);

  bool operator==(const AutoTabInputs&) const = default;
};

}  // namespace corvane
